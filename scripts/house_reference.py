import subprocess, random
random.seed(5)
def sw(jd, lon, lat, h):
    out = subprocess.run(["swetest", f"-bj{jd:.8f}", "-ut", f"-house{lon},{lat},{h}", "-p", "-fPl", "-head"],
                         capture_output=True, text=True).stdout
    vals = {}
    for line in out.splitlines():
        parts = line.split()
        if line.startswith("house"): vals[int(parts[1])] = float(parts[2])
        elif line.startswith("Ascendant"): vals["asc"] = float(parts[1])
        elif line.startswith("MC"): vals["mc"] = float(parts[1])
        elif line.startswith("Vertex"): vals["vertex"] = float(parts[1])
    return vals, out
letters = {0: "R", 1: "C", 2: "P", 3: "T", 4: "K", 5: "A", 8: "O"}
cases = []
for k in range(6):
    jd = random.uniform(2378497, 2460600)
    lon = round(random.uniform(-180, 180), 4); lat = round(random.uniform(-60, 60), 4)
    for s in (0, 1, 2, 3, 4):
        cases.append((jd, lon, lat, s))
for lat in (70, 80, 89.9, -70, -80, -89.9):
    jd = random.uniform(2440000, 2460600); lon = round(random.uniform(-180, 180), 4)
    for s in (0, 1, 3, 5, 8):
        cases.append((jd, lon, lat, s))
for jd, lon, lat, s in cases:
    v, out = sw(jd, lon, lat, letters[s])
    if "error" in out: print("//", out.splitlines()[0])
    c = ", ".join(f"{v[i]:.6f}" for i in range(1, 13))
    print(f"    {{{jd:.6f}, {lon}, {lat}, {s}, {{{c}}}, {v['vertex']:.6f}}},")
