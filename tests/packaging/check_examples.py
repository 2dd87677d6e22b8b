#!/usr/bin/env python3
"""Every zelkon-cli session shown in the documentation keeps the chip's
calibration data (/li or /cal=), each document says why, and the README's
first session is a full erase, write and verify. Sessions on FRAM parts
(from the compiled chip catalog) have no locked segment and need neither.

    check_examples.py SOURCE_DIR
    check_examples.py SOURCE_DIR --run BIN_DIR

With --run, every command example of the README and the man pages that runs
the programs (zelkon-cli, msp430sim, and the shell around them: cd, export,
for, printf | xargs, echo, jq) is run as written against the simulator, in a
sandbox laid out like the source tree (build/bin, build/demo, data), one
shell per document so that a block may build on the one before it. Each
session first gets a fresh simulated chip of its /d= part on its port and, when
it writes or verifies a file of its own, an image made for that part. A
command that ends with a non-zero status fails the check.
"""
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# Document, the least number of sessions it shows (so that a changed
# command form cannot make the check pass on nothing), and whether it must
# carry the calibration warning.
DOCUMENTS = [
    ("README.md", 4, True),
    ("docs/help.html", 1, True),
    ("docs/man/zelkon-cli.1.in", 4, True),
    ("docs/man/msp430sim.1.in", 1, True),
    ("docs/man/Tarvon.1.in", 0, True),
    ("scripts/demo.sh", 2, True),
    ("data/sample/README.md", 1, True),
]

FRAM_PART = re.compile(r'^\s*\{"([^"]+)", ChipMemory::Fram,', re.MULTILINE)
DEVICE = re.compile(r"(?<![^\s'\"])/d=(\S+)")

SESSION = re.compile(r"zelkon(?:\\)?-cli\"?\s+(\S.*)")
SWITCH = re.compile(r"(?<![^\s'\"])(/[a-z?]+(?:=\S*)?)")


def sessions(text):
    """(line number, switches, device) of every zelkon-cli command line that opens a session."""
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        for match in SESSION.finditer(line.replace("\\-", "-")):
            switches = SWITCH.findall(match.group(1))
            names = [s.split("=")[0] for s in switches]
            device = DEVICE.search(match.group(1))
            if "/p" in names:
                found.append((number, names, device.group(1).upper() if device else ""))
    return found


# The documents whose command examples are run, and how their examples are marked.
RUN_DOCUMENTS = ["README.md", "docs/man/zelkon-cli.1.in", "docs/man/msp430sim.1.in", "docs/man/Tarvon.1.in"]
RUNNABLE = {"zelkon-cli", "msp430sim", "../bin/zelkon-cli", "../bin/msp430sim", "cd", "export", "for", "do",
            "done", "printf", "xargs", "echo", "jq"}


def example_blocks(name, text):
    """(first line number, [lines]) of each shell example of a document."""
    blocks = []
    lines = text.splitlines()
    start = None
    for number, line in enumerate(lines, 1):
        if name.endswith(".md"):
            opens, closes = line.strip() == "```sh", line.strip() == "```"
        else:
            opens, closes = line.startswith(".EX"), line.startswith(".EE")
        if start is None and opens:
            start, body = number + 1, []
        elif start is not None and closes:
            blocks.append((start, body))
            start = None
        elif start is not None:
            if not name.endswith(".md"):
                line = line.replace("\\-", "-").replace("\\(dq", '"').replace("\\e", "\\")
            body.append(line)
    return blocks


def logical_lines(start, body):
    """(line number, command) with backslash continuations joined."""
    joined, first, parts = [], None, []
    for offset, line in enumerate(body):
        if first is None:
            first = start + offset
        if line.endswith("\\"):
            parts.append(line[:-1])
            continue
        parts.append(line)
        joined.append((first, "\n".join(parts) if len(parts) == 1 else " ".join(parts)))
        first, parts = None, []
    return [(n, c) for n, c in joined if c.strip() and not c.lstrip().startswith("#")]


def segments(command):
    """The simple commands of a line: its tokens split at &&, ||, |, ; and parentheses."""
    lexer = shlex.shlex(command, posix=True, punctuation_chars=True)
    lexer.commenters = "#"
    lexer.whitespace_split = True
    parts, current = [], []
    try:
        for token in lexer:
            if token in ("&&", "||", "|", ";", "(", ")", ">", ">>"):
                if token in (">", ">>"):
                    current.append(token)
                    continue
                parts.append(current)
                current = [] if token != "(" else ["("]
            else:
                current.append(token)
    except ValueError:
        return None
    parts.append(current)
    return [p for p in parts if p]


def runnable(command):
    parts = segments(command)
    if not parts:
        return False
    if any(p[0] == "jq" for p in parts) and shutil.which("jq") is None:
        return False
    return all(p[0] in RUNNABLE or p[0].startswith("MSP430SIM_STATE=") for p in parts)


def sessions_to_prepare(command):
    """(port, device, file, writes, verifies) of each zelkon-cli session of a line; a port
    given as {} (xargs) stands for each name printf feeds it."""
    parts = segments(command) or []
    fed = []
    for p in parts:
        if p[0] == "printf" and len(p) >= 3:
            fed = [p[1].replace("\\n", "").replace("%s", a) for a in p[2:]]
    found = []
    for match in SESSION.finditer(command):
        text = match.group(1)
        switches = dict((s.split("=", 1) + [""])[:2] for s in SWITCH.findall(text))
        port = switches.get("/p", "").strip("'\"")
        device = switches.get("/d", "").strip("'\"")
        if not port or not device:
            continue
        for each in fed if port == "{}" else [port]:
            found.append((each, device, switches.get("/f", "").strip("'\""), "/w" in switches, "/v" in switches))
    return found


def make_image(tardev, device, path):
    """A small program for the part: bytes at the start of its code memory and a reset vector."""
    for line in pathlib.Path(tardev).read_text(encoding="utf-8").splitlines():
        fields = line.split()
        if fields and fields[0][1:].upper() == device.upper():
            start = int(fields[1], 16)
            break
    else:
        raise SystemExit(f"{device} is not in {tardev}")
    runs = [(start, bytes(range(1, 17))), (0xFFFE, bytes([start & 0xFF, (start >> 8) & 0xFF]))]
    if path.endswith(".txt"):
        text = "".join(f"@{a:04X}\r\n" + " ".join(f"{b:02X}" for b in data) + "\r\n" for a, data in runs) + "q\r\n"
    else:
        text = ""
        for a, data in runs:
            record = bytes([len(data), (a >> 8) & 0xFF, a & 0xFF, 0]) + data
            if a > 0xFFFF:
                raise SystemExit("an example image above 64 KiB needs an extended address record")
            text += ":" + record.hex().upper() + f"{(-sum(record)) & 0xFF:02X}\r\n"
        text += ":00000001FF\r\n"
    pathlib.Path(path).write_text(text, encoding="ascii")


def run_examples(source, bin_dir):
    """Runs the documents' command examples; the list of failures."""
    sandbox = pathlib.Path(tempfile.mkdtemp(prefix="zelkon-examples-"))
    failures = []
    try:
        (sandbox / "build" / "demo").mkdir(parents=True)
        (sandbox / "build" / "bin").symlink_to(pathlib.Path(bin_dir).resolve())
        (sandbox / "data").symlink_to((source / "data").resolve())
        config = sandbox / "config" / "zelkon"
        config.mkdir(parents=True)
        tardev = source / "data" / "tardev.ini"
        shutil.copy(tardev, config / "tardev.ini")
        env = dict(os.environ)
        env.update({"HOME": str(sandbox / "home"), "XDG_CONFIG_HOME": str(sandbox / "config"),
                    "XDG_STATE_HOME": str(sandbox / "state"), "MSP430SIM_STATE": str(sandbox / "sim"),
                    "MSP430_TARGET_LIBRARY": "simulator",
                    "PATH": str(pathlib.Path(bin_dir).resolve()) + os.pathsep + env.get("PATH", "")})
        env.pop("CI", None)
        me = shlex.quote(str(pathlib.Path(__file__).resolve()))
        ran = 0
        for name in RUN_DOCUMENTS:
            script = ["cd " + shlex.quote(str(sandbox)), "failed=0"]
            for start, body in example_blocks(name, (source / name).read_text(encoding="utf-8")):
                for number, command in logical_lines(start, body):
                    if not runnable(command):
                        continue
                    ran += 1
                    for port, device, file, writes, verifies in sessions_to_prepare(command):
                        q = shlex.quote
                        script.append(f"msp430sim --port {q(port)} new {q(device)} >/dev/null")
                        if (writes or verifies) and file and "/" not in file:
                            script.append(f"{shlex.quote(sys.executable)} {me} --image {q(str(tardev))} {q(device)} {q(file)}")
                            if verifies and not writes:
                                script.append(f"zelkon-cli /p={q(port)} /d={q(device)} /f={q(file)} /eall /w /li "
                                              ">/dev/null")
                    where = f"{name}:{number}"
                    logs = [t for p in segments(command) if p[0] == "jq" for t in p[1:] if t.endswith(".log")]
                    if logs:
                        # A reading of the log runs where an example before it wrote one.
                        script.append(f"if [ -f {shlex.quote(logs[0])} ]; then")
                    script.append(command)
                    script.append(f'rc=$?; if [ $rc -ne 0 ]; then echo "FAIL: {where}: exit status $rc:"; '
                                  f"echo {shlex.quote(command)}; failed=1; fi")
                    if logs:
                        script.append("fi")
            script.append("exit $failed")
            result = subprocess.run(["bash", "-c", "\n".join(script)], env=env, stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=600)
            if result.returncode != 0:
                fails = [l for l in result.stdout.splitlines() if l.startswith("FAIL: ")]
                failures.append(f"{name}: " + ("; ".join(fails) or result.stderr.strip()[-500:]))
                print(result.stdout[-4000:])
                print(result.stderr[-2000:], file=sys.stderr)
        if ran < 20:
            failures.append(f"only {ran} command examples found to run")
        else:
            print(f"ran the documents' command examples against the simulator")
    finally:
        shutil.rmtree(sandbox, ignore_errors=True)
    return failures


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--image":
        make_image(sys.argv[2], sys.argv[3], sys.argv[4])
        return 0
    source = pathlib.Path(sys.argv[1]).resolve()
    if len(sys.argv) == 4 and sys.argv[2] == "--run":
        failures = run_examples(source, sys.argv[3])
        for failure in failures:
            print("FAIL:", failure)
        return 1 if failures else 0
    catalog = (source / "common" / "chipcatalog_data.inc").read_text(encoding="utf-8")
    fram = set(FRAM_PART.findall(catalog))
    failures = []
    for name, least, warns in DOCUMENTS:
        text = (source / name).read_text(encoding="utf-8")
        shown = sessions(text)
        if len(shown) < least:
            failures.append(f"{name}: {len(shown)} sessions found, at least {least} expected")
        for number, names, device in shown:
            if "/li" not in names and "/cal" not in names and device not in fram:
                failures.append(f"{name}:{number}: a session without /li or /cal=: {' '.join(names)}")
        if warns and not re.search(r"calibration (data|values)", text, re.IGNORECASE):
            failures.append(f"{name}: no word on keeping the calibration data")
        if name == "README.md" and shown:
            first = shown[0][1]
            if not {"/eall", "/w", "/v"} <= set(first) and not {"/ec", "/w", "/v"} <= set(first):
                failures.append(f"README.md:{shown[0][0]}: the first session is no erase, write and verify")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("every session of the documentation keeps the calibration data")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
