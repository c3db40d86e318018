// The committed table file, compiled into the program as bytes (the
// assembler's .incbin); astro/modern/series/make_tables_main.cpp says how it
// was made.
#include <span>
#include <string>

#include "astro/modern/theory_tables.h"

extern "C" const unsigned char planets_modern_tables[];
extern "C" const unsigned char planets_modern_tables_end[];

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl planets_modern_tables\n"
        "planets_modern_tables:\n"
        ".incbin \"" PLANETS_MODERN_TABLES "\"\n"
        ".globl planets_modern_tables_end\n"
        "planets_modern_tables_end:\n"
        ".byte 0\n"
        ".previous\n");

namespace planets::modern {

const TableSet& compiledTables() {
  static const TableSet tables = [] {
    std::string error;
    return readTables(std::span<const std::uint8_t>(planets_modern_tables,
                                                    static_cast<std::size_t>(planets_modern_tables_end - planets_modern_tables)),
                      error);
  }();
  return tables;
}

}  // namespace planets::modern
