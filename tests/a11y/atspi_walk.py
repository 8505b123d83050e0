#!/usr/bin/env python3
"""The window as a screen reader meets it, end to end on Linux.

Starts a private D-Bus session bus, the accessibility bus, a virtual X display, the panel
simulator and VantorHosting with Qt's AT-SPI bridge on, then walks the window's accessible tree
with pyatspi: the sign-in fields and button by name and role, sign-in through the accessible
interfaces only (text set, button pressed), the server cards by name and role, and Start pressed
on an offline server, after which the card must describe a new state.

usage: atspi_walk.py --host <VantorHosting> --sim <panel-sim> [--timeout seconds]
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

STARTED = []  # what this script started, stopped in reverse order


def fail(message):
    print("FAIL: " + message, file=sys.stderr, flush=True)
    raise SystemExit(1)


def note(message):
    print(message, flush=True)


def start(args, env=None, **kwargs):
    process = subprocess.Popen(args, env=env, **kwargs)
    STARTED.append(process)
    return process


def stop_all():
    for process in reversed(STARTED):
        if process.poll() is None:
            process.terminate()
    for process in reversed(STARTED):
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_for(what, probe, timeout, interval=0.2, alive=None):
    """Polls probe() until it returns something true; fails with `what` after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except Exception as error:  # the tree changes under the walk; look again
            value = None
            last = error
        else:
            last = None
        if value:
            return value
        if alive is not None and not alive():
            fail(what + ": the program ended early")
        if time.monotonic() > deadline:
            fail("%s (waited %d s)%s" % (what, timeout, "; last error: %s" % last if last else ""))
        time.sleep(interval)


def read_line(stream, timeout, what):
    """A line from a pipe, without blocking past the time-out."""
    import select
    deadline = time.monotonic() + timeout
    buffer = b""
    fd = stream.fileno()
    while not buffer.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            fail(what + ": nothing read in %d s" % timeout)
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 1)
            if not chunk:
                fail(what + ": the stream closed (read %r)" % buffer)
            buffer += chunk
    return buffer.decode("utf-8", "replace").strip()


def private_bus(work):
    """A session bus of our own with no service activation: nothing of the user's is reached,
    and a look-up of a service that is not there (the credential store) fails at once."""
    config = os.path.join(work, "session.conf")
    with open(config, "w") as f:
        f.write("""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""" % work)
    bus = start(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                stdout=subprocess.PIPE)
    address = read_line(bus.stdout, 30, "the session bus address")
    if not address.startswith("unix:"):
        fail("the session bus printed no address: %r" % address)
    return address


def find_launcher():
    for path in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
        if os.access(path, os.X_OK):
            return path
    return shutil.which("at-spi-bus-launcher")


def virtual_display(work):
    read_end, write_end = os.pipe()
    start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x900x24", "-nolisten", "tcp"],
          pass_fds=(write_end,), stdout=subprocess.DEVNULL,
          stderr=open(os.path.join(work, "xvfb.log"), "w"))
    os.close(write_end)
    with os.fdopen(read_end, "rb", buffering=0) as r:
        number = read_line(r, 30, "the virtual display's number")
    return ":" + number


def start_simulator(sim, work):
    out = os.path.join(work, "sim.out")
    process = start([sim, "--port", "0"], stdout=open(out, "w"),
                    stderr=open(os.path.join(work, "sim.err"), "w"))

    def first_line():
        with open(out) as f:
            line = f.readline()
        return line if line.endswith("\n") else None

    line = wait_for("the simulator's first line", first_line, 30,
                    alive=lambda: process.poll() is None).strip()
    match = re.search(r" on (http://\S+) .* sign in as (\S+) / (.+)$", line)
    if not match:
        fail("cannot read the simulator's address from: " + line)
    return match.group(1), match.group(2), match.group(3)


# ---------------------------------------------------------------------------------------------
# The accessible tree

def fresh(acc):
    # The bridge caches what it was told; a poll must see the application's answer of now.
    try:
        acc.clearCache()
    except Exception:
        pass
    return acc


def walk(acc, depth=0, limit=60):
    """Every object under acc, depth first; objects that vanish while walked are left out."""
    if acc is None or depth > limit:
        return
    yield acc
    try:
        count = acc.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1, limit)


def states(acc):
    return acc.getState()


def showing(acc, pyatspi):
    s = states(acc)
    return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def describe(acc):
    try:
        return "%s %r (%s)" % (acc.getRoleName(), acc.name, acc.description)
    except Exception as error:
        return "<gone: %s>" % error


def find(root, pyatspi, role=None, name=None, pred=None):
    found = []
    for acc in walk(root):
        try:
            if role is not None and acc.getRole() != role:
                continue
            if name is not None and acc.name != name:
                continue
            if not showing(acc, pyatspi):
                continue
            if pred is not None and not pred(acc):
                continue
        except Exception:
            continue
        found.append(acc)
    return found


def action_index(acc, wanted):
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for i, n in enumerate(names):
        if n.lower() == wanted:
            return action, i
    fail("%s offers no %r action (it has %s)" % (describe(acc), wanted, names))


def press(acc):
    action, index = action_index(acc, "press")
    if not action.doAction(index):
        fail("pressing %s through AT-SPI was refused" % describe(acc))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--timeout", type=float, default=30)
    args = parser.parse_args()
    wait = args.timeout

    for tool in ("Xvfb", "dbus-daemon"):
        if not shutil.which(tool):
            fail("%s is not installed (./dev installs it)" % tool)
    launcher = find_launcher()
    if not launcher:
        fail("at-spi-bus-launcher is not installed (Debian package at-spi2-core; ./dev installs it)")
    for path in (args.host, args.sim):
        if not os.access(path, os.X_OK):
            fail(path + " is not built")

    work = tempfile.mkdtemp(prefix="vantor-atspi.")
    try:
        run(args, launcher, work, wait)
    finally:
        stop_all()
        shutil.rmtree(work, ignore_errors=True)


def run(args, launcher, work, wait):
    bus = private_bus(work)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    display = virtual_display(work)
    os.environ["DISPLAY"] = display
    # The accessibility bus and its registry, owned by this session bus.
    # Its socket goes under XDG_RUNTIME_DIR: the work folder, not the user's.
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    os.environ["XDG_RUNTIME_DIR"] = runtime
    start([launcher, "--launch-immediately"], stdout=subprocess.DEVNULL,
          stderr=open(os.path.join(work, "launcher.log"), "w"))

    try:
        import gi
        gi.require_version("Atspi", "2.0")
        import pyatspi
    except (ImportError, ValueError) as error:
        fail("pyatspi is not importable (%s; Debian package python3-pyatspi, ./dev installs it)"
             % error)

    url, user, password = start_simulator(args.sim, work)
    note("simulator on %s, display %s" % (url, display))

    profile = os.path.join(work, "profile")
    os.makedirs(profile)
    env = dict(os.environ)
    env.update({
        "DISPLAY": display,
        "QT_QPA_PLATFORM": "xcb",
        "QT_ACCESSIBILITY": "1",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "VANTOR_PANEL_URL": url,
        "HOME": profile,
        "XDG_DATA_HOME": os.path.join(profile, "data"),
        "XDG_CONFIG_HOME": os.path.join(profile, "config"),
        "XDG_CACHE_HOME": os.path.join(profile, "cache"),
        "LC_ALL": "C.UTF-8",
    })
    host = start([args.host], env=env)
    alive = lambda: host.poll() is None

    desktop = pyatspi.Registry.getDesktop(0)

    def window():
        for i in range(fresh(desktop).childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            for acc in walk(app, limit=1):
                if acc.getRole() == pyatspi.ROLE_FRAME and acc.name == "Vantor Hosting":
                    return acc
        return None

    frame = wait_for("the window named \"Vantor Hosting\" in the accessible tree", window, 60,
                     alive=alive)
    note("window: " + describe(frame))

    # --- sign-in page ------------------------------------------------------------------------
    def field(name):
        for acc in find(frame, pyatspi, name=name):
            if acc.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY):
                return acc
        return None

    user_field = wait_for("a text field named \"Username or email\" on the sign-in page",
                          lambda: field("Username or email"), wait, alive=alive)
    password_field = wait_for("a text field named \"Password\" on the sign-in page",
                              lambda: field("Password"), wait, alive=alive)
    if not states(password_field).contains(pyatspi.STATE_FOCUSABLE):
        fail("the password field is not focusable: " + describe(password_field))
    buttons = find(frame, pyatspi, role=pyatspi.ROLE_PUSH_BUTTON, name="Login")
    if len(buttons) != 1:
        shown = [describe(a) for a in find(frame, pyatspi, role=pyatspi.ROLE_PUSH_BUTTON)]
        fail("expected one push button named \"Login\"; the push buttons are %s" % shown)
    login = buttons[0]
    # Every control a keyboard reaches is named and has a role of its own.
    unnamed = [describe(a) for a in find(frame, pyatspi,
                                         pred=lambda a: states(a).contains(pyatspi.STATE_FOCUSABLE))
               if not a.name or a.getRole() in (pyatspi.ROLE_FILLER, pyatspi.ROLE_UNKNOWN,
                                                pyatspi.ROLE_PANEL)]
    if unnamed:
        fail("focusable objects on the sign-in page without a name or role: %s" % unnamed)
    note("sign-in page: %s, %s, %s" % (describe(user_field), describe(password_field),
                                       describe(login)))

    # Filled in and sent through the accessible interfaces alone: no key, no pointer.
    for acc, value in ((user_field, user), (password_field, password)):
        if not acc.queryEditableText().setTextContents(value):
            fail("setting the text of %s through AT-SPI was refused" % describe(acc))
    wait_for("the user field to hold the demo user after setting it through AT-SPI",
             lambda: fresh(user_field).queryText().getText(0, -1) == user, wait, alive=alive)
    press(login)

    # --- server list -------------------------------------------------------------------------
    def cards():
        found = find(frame, pyatspi, role=pyatspi.ROLE_LIST_ITEM,
                     pred=lambda a: any(fresh(c).getRole() == pyatspi.ROLE_PUSH_BUTTON and
                                        c.name.startswith("Start ") for c in walk(a, limit=4)))
        return found

    listed = wait_for("server cards (list items holding a \"Start <name>\" button) after "
                      "signing in", cards, wait * 2, interval=0.5, alive=alive)
    note("%d server cards" % len(listed))
    for card in listed:
        if not card.name:
            fail("a server card has no name: " + describe(card))
        if not fresh(card).description:
            fail("server card %r has no description (state and usage)" % card.name)
        parent = card.parent
        while parent is not None and parent.getRole() != pyatspi.ROLE_LIST:
            parent = parent.parent
        if parent is None or parent.name != "Servers":
            fail("server card %r is not inside the list named \"Servers\"" % card.name)
        names = {c.name for c in walk(card, limit=4) if c.getRole() == pyatspi.ROLE_PUSH_BUTTON}
        for verb in ("Start", "Restart", "Stop"):
            if "%s %s" % (verb, card.name) not in names:
                fail("card %r has no push button %r (it has %s)" % (card.name,
                                                                    "%s %s" % (verb, card.name),
                                                                    sorted(names)))
        bars = [c for c in walk(card, limit=4) if c.getRole() == pyatspi.ROLE_PROGRESS_BAR]
        if not bars:
            fail("card %r shows no progress bar for its memory" % card.name)
        value = bars[0].queryValue()
        if not (value.minimumValue == 0 and value.maximumValue == 100 and
                0 <= value.currentValue <= 100):
            fail("card %r: memory bar range %s..%s value %s" % (
                card.name, value.minimumValue, value.maximumValue, value.currentValue))
        note("  " + describe(card))

    def offline():
        for card in cards():
            if fresh(card).description.lower().startswith("offline"):
                return card
        return None

    card = wait_for("a card describing an offline server", offline, wait, alive=alive)
    name = card.name
    start_button = [c for c in walk(card, limit=4)
                    if c.getRole() == pyatspi.ROLE_PUSH_BUTTON and c.name == "Start " + name][0]
    if not states(start_button).contains(pyatspi.STATE_ENABLED):
        fail("%r is not enabled on an offline server" % start_button.name)
    before = card.description
    press(start_button)
    note("pressed %r" % start_button.name)

    def moved():
        now = [c for c in cards() if c.name == name]
        if not now:
            return None
        description = fresh(now[0]).description
        return description if not description.lower().startswith("offline") else None

    after = wait_for("card %r to describe a state other than offline after Start (it said %r)"
                     % (name, before), moved, wait * 2, interval=0.5, alive=alive)
    note("card %r: %r -> %r" % (name, before, after))
    note("PASS")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    main()
