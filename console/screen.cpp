/*
 * Chooses the process's screen by testing standard output alone, so a redirected run gets plain
 * lines even when its keyboard is a terminal.
 */
#include "console/screen.h"

#include <unistd.h>

#include <cstdio>

#include "console/plain_screen.h"
#include "console/terminal_screen.h"
#include "console/text_encoding.h"

namespace planets {

std::unique_ptr<Screen> makeProcessScreen() {
  const std::string codeset = localeCodeset();
  if (isatty(STDOUT_FILENO) != 0) return std::make_unique<TerminalScreen>(STDOUT_FILENO, codeset);
  return std::make_unique<PlainScreen>(stdout, codeset);
}

}  // namespace planets
