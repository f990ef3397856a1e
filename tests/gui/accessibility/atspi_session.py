#!/usr/bin/env python3
"""The accessible tree of the running program, read over AT-SPI.

Run inside a private D-Bus session (dbus-run-session). Starts the AT-SPI bus
launcher and Xvfb, starts the program on a demo profile of its own (simulated
service) with Qt's accessibility on, then works the Login screen through the
accessible interfaces alone and reads the Main screen.

usage: atspi_session.py <quillo binary> <demo-profile tool> <build dir>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def need(program):
    if not (os.path.isabs(program) and os.access(program, os.X_OK)) and not shutil.which(program):
        fail("missing program %s (install the packages of scripts/install-deps)" % program)


def wait_for(what, probe, timeout=30.0):
    end = time.time() + timeout
    while time.time() < end:
        value = probe()
        if value:
            return value
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        fail("Xvfb did not start")
    return xvfb, ":" + number


def bus_name_owned(name):
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                          "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                         capture_output=True, text=True).stdout
    return "boolean true" in out


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return None
    except Exception:
        return None


def main():
    if len(sys.argv) != 4:
        fail(__doc__)
    quillo, demo_tool, build = sys.argv[1:4]
    for program in ("Xvfb", "dbus-send", LAUNCHER, quillo, demo_tool):
        need(program)
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        fail("no D-Bus session: run under dbus-run-session")
    try:
        import pyatspi
    except ImportError:
        fail("python3-pyatspi and gir1.2-atspi-2.0 are needed")

    processes = []
    home = tempfile.mkdtemp(prefix="quillo-atspi-")
    try:
        xvfb, display = start_xvfb()
        processes.append(xvfb)
        env = dict(os.environ)
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_RUNTIME_DIR=os.path.join(home, "runtime"), XDG_CACHE_HOME=os.path.join(home, "cache"))
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"):
            os.makedirs(env[key], mode=0o700, exist_ok=True)
        os.environ.update(DISPLAY=display)

        launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(launcher)
        wait_for("the AT-SPI bus", lambda: bus_name_owned("org.a11y.Bus"))

        conf = os.path.join(env["XDG_CONFIG_HOME"], "Norvane", "Quillo.conf")
        subprocess.run([demo_tool, conf, build], env=env, check=True)
        app_process = subprocess.Popen([quillo], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(app_process)

        desktop = pyatspi.Registry.getDesktop(0)

        def find_app():
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name.lower() == "quillo":
                    return app
            return None

        app = wait_for("the program on the accessibility bus", find_app)

        def find(name, role=None, visible=True):
            for node in walk(app):
                try:
                    if node.name != name or (role is not None and node.getRole() != role):
                        continue
                    if visible and not node.getState().contains(pyatspi.STATE_SHOWING):
                        continue
                    return node
                except Exception:
                    continue
            return None

        def press(node):
            action = node.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            for wanted in ("Press", "Toggle", "press", "click"):
                if wanted in names:
                    action.doAction(names.index(wanted))
                    return
            fail("%s offers no press action (%s)" % (node.name, names))

        # The Login screen: its fields and buttons by name, with their roles.
        mobile = wait_for("the Mobile Number field", lambda: find("Mobile Number"))
        password = find("Security password")
        login = find("Attempt to login", pyatspi.ROLE_PUSH_BUTTON)
        save = find("Remember login details?", pyatspi.ROLE_CHECK_BOX)
        close = find("Close", pyatspi.ROLE_PUSH_BUTTON)
        for what, node in (("password", password), ("Login button", login), ("Save details check box", save),
                           ("Close button", close)):
            if node is None:
                fail("the Login screen has no accessible " + what)
        if password.getRole() != pyatspi.ROLE_PASSWORD_TEXT:
            fail("the password field is a %s" % password.getRoleName())
        if not mobile.getState().contains(pyatspi.STATE_FOCUSABLE):
            fail("the Mobile Number field takes no focus")

        # A check box reports its state.
        press(save)
        wait_for("the check box checked", lambda: save.getState().contains(pyatspi.STATE_CHECKED), 10)
        press(save)
        wait_for("the check box unchecked", lambda: not save.getState().contains(pyatspi.STATE_CHECKED), 10)

        mobile.queryEditableText().setTextContents("0412345678")
        password.queryEditableText().setTextContents("secret")
        wait_for("the typed number", lambda: text_of(mobile) == "0412345678", 10)
        press(login)

        # The Main screen: the banner of the simulated service and the clock.
        def banner():
            for node in walk(app):
                try:
                    if "Fake welcome..." in (node.name or "") or "Fake welcome..." in (text_of(node) or ""):
                        return node
                except Exception:
                    continue
            return None

        banner_node = wait_for("the banner", banner)
        clock = wait_for("the clock", lambda: find("Current Time"))
        time_text = wait_for("the clock's time", lambda: text_of(clock))
        if not re.fullmatch(r"[ \d]\d:\d\d", time_text):
            fail("the clock shows %r" % time_text)
        if find("Send a New Message", pyatspi.ROLE_PUSH_BUTTON) is None:
            fail("the Main screen has no accessible Send a New Message button")
        print("banner: %r (%s), clock: %r" % (banner_node.name or text_of(banner_node), banner_node.getRoleName(),
                                               time_text))

        # Close the banner with its OK button, open the Message screen.
        ok = wait_for("the banner's OK button", lambda: find("OK", pyatspi.ROLE_PUSH_BUTTON))
        press(ok)
        wait_for("the banner closed", lambda: banner() is None, 10)
        press(find("Send a New Message", pyatspi.ROLE_PUSH_BUTTON))
        message = wait_for("the message text", lambda: find("Message Text"))
        counter = wait_for("the counter", lambda: find("Characters left in this message"))
        if text_of(counter) != "160":
            fail("the counter starts at %r" % text_of(counter))

        # The counter announces each change as a text change of its own.
        from gi.repository import GLib
        heard = []

        def on_change(event):
            try:
                if event.source.name == "Characters left in this message":
                    heard.append(text_of(event.source))
            except Exception:
                pass

        loop = GLib.MainLoop()
        pyatspi.Registry.registerEventListener(on_change, "object:text-changed")

        def type_text():
            message.queryEditableText().setTextContents("Hello")
            return False

        def check():
            if "155" in heard or time.time() > deadline:
                loop.quit()
                return False
            return True

        deadline = time.time() + 15
        GLib.timeout_add(200, type_text)
        GLib.timeout_add(100, check)
        loop.run()
        pyatspi.Registry.deregisterEventListener(on_change, "object:text-changed")
        if "155" not in heard:
            fail("the counter's change was not announced (heard %r)" % heard)
        wait_for("the counter at 155", lambda: text_of(counter) == "155", 10)
        print("counter announced: %r" % heard)

        # A text outside the SMS alphabet: the counter's description says it goes as Unicode,
        # and it counts 70 to one message.
        message.queryEditableText().setTextContents("`quoted`")
        wait_for("the counter at 62", lambda: text_of(counter) == "62", 10)
        wait_for("the Unicode note", lambda: "Unicode" in (counter.description or ""), 10)
        if find(counter.description) is None:
            fail("the Unicode mark has no accessible name")
        print("PASS")
    finally:
        for p in reversed(processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
