#!/usr/bin/env python3
"""scripts/check-layers on built objects of a small tree of its own: a one-way
call between two folders passes, calls both ways fail naming a symbol of each
edge, a base folder that needs a GUI folder fails, and no build is a skip."""
import json
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")


def build(root, sources):
    """Writes sources ({path: text}), compiles each with g++ into root/build and
    writes the two files of a CMake build that the check reads."""
    out = os.path.join(root, "build")
    os.makedirs(out, exist_ok=True)
    commands = []
    for path, text in sources.items():
        file = os.path.join(root, path)
        os.makedirs(os.path.dirname(file), exist_ok=True)
        with open(file, "w") as f:
            f.write(text)
        obj = "obj/" + path.replace("/", "_") + ".o"
        os.makedirs(os.path.join(out, "obj"), exist_ok=True)
        command = f"g++ -c -o {obj} {file}"
        subprocess.run(command.split(), cwd=out, check=True)
        commands.append({"directory": out, "command": command, "file": file})
    with open(os.path.join(out, "compile_commands.json"), "w") as f:
        json.dump(commands, f)
    with open(os.path.join(out, "CMakeCache.txt"), "w") as f:
        f.write(f"CMAKE_HOME_DIRECTORY:INTERNAL={root}\n")
    return out


def check(build_dir):
    run = subprocess.run([sys.executable, SCRIPT, "--no-include", "--build", build_dir, "--matrix"], capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


def main():
    failures = []

    def expect(what, condition, output):
        if not condition:
            failures.append(f"{what}:\n{output}")

    with tempfile.TemporaryDirectory() as root:
        one_way = build(os.path.join(root, "one"), {
            "src/data/Store.cpp": "int StoreCount() { return 1; }\n",
            "src/session/Session.cpp": "int StoreCount();\nint SessionCount() { return StoreCount(); }\n",
        })
        code, output = check(one_way)
        expect("a one-way call passes", code == 0 and "session -> data: 1 symbol(s), e.g. StoreCount()" in output,
               output)

        two_way = build(os.path.join(root, "two"), {
            "src/window/Window.cpp": "void OnSend();\nvoid Paint() {}\nvoid Click() { OnSend(); }\n",
            "src/skin/Send.cpp": "void Paint();\nvoid OnSend() { Paint(); }\n",
        })
        code, output = check(two_way)
        expect("calls both ways fail with a symbol of each edge",
               code == 1 and "folders need each other's symbols" in output and "e.g. OnSend()" in output and
               "e.g. Paint()" in output, output)

        upward = build(os.path.join(root, "up"), {
            "src/window/Window.cpp": "void Show() {}\n",
            "src/session/Session.cpp": "void Show();\nvoid Login() { Show(); }\n",
        })
        code, output = check(upward)
        expect("a base folder that needs a GUI folder fails",
               code == 1 and "base folder session needs symbols of the GUI folder window" in output, output)

        code, output = check(os.path.join(root, "none"))
        expect("no build is a skip", code == 0 and "link check skipped" in output, output)

    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print("PASS")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
