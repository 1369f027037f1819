#!/usr/bin/env python3
"""The five Windows programs end to end under Wine.

Wine's service manager, registry, loader, file functions and event-log calls
are real code, not ours: this drives the programs built for Windows through
them, with the stand-in VM as server\\jvm.dll, and checks what the programs
print, register, report and hand to the VM.

One prefix and one persistent wineserver per run. Wine writes event-log calls
to its debug channel; service processes are started by Wine's service manager
and inherit its environment and standard error, so the first client of the
server (which starts services.exe) carries WINEDEBUG and a standard error
that we keep. Console runs carry their own.

Builds nothing: each leg runs what one Windows build lists in its
programs.json (the programs, the stand-in VM and its variants that import
an API set or a library the service does not find, the planted program,
the resource reader), and signed copies of the programs when given (--signed).

Each check prints PASS or FAIL with its name; the last line is
"N passed, N failed" (", N skipped" when a leg could not run).
"""

import argparse
import contextlib
import io
import json
import os
import pty
import re
import select
import shutil
import stat
import struct
import subprocess
import sys
import time
import traceback
import xml.etree.ElementTree as ElementTree
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import halvern_install  # noqa: E402
from halvern_install import kernel_calls, recorded, recorded_options  # noqa: E402

WINE_DIR = "/usr/lib/wine"
EVENT_CHANNELS = "-all,fixme+advapi,err+eventlog,warn+eventlog,trace+eventlog"
SERVICE_CURRENT_KEY = r"HKLM\System\CurrentControlSet\Control\ServiceCurrent"
SERVICES_KEY = r"HKLM\System\CurrentControlSet\Services"
# No control pipe will ever carry this index (see ConsoleStart).
UNUSED_PIPE_INDEX = "999999"

# Bounded waits, in seconds.
BOOT_TIMEOUT = 240
COMMAND_TIMEOUT = 60
STATE_TIMEOUT = 30

# The init file every installation gets (CR LF line ends, the last line
# without one), and the options it must yield, in file order.
INIT_TEXT = (b"-Dhalvern.product=%s\r\n"
             b"-Djavax.net.ssl.keyStorePassword=changeit\r\n"
             b"\r\n"
             b"options for the kernel\r\n"
             b" -Dleading.blank=ignored\r\n"
             b"\t-Dleading.tab=ignored\r\n"
             b"-Xss512k \t \r\n"
             b"-Dinner=two words\r\n"
             b"-Dlast.line=unterminated")
INIT_OPTIONS = ["-Dhalvern.product=%s", "-Djavax.net.ssl.keyStorePassword=changeit", "-Xss512k", "-Dinner=two words", "-Dlast.line=unterminated"]
JARS = ["zeta.jar", "alpha.jar", "x y.jar", "b.jar", "B2.jar"]
# "*.jar" also matches the last two through their 8.3 short names (KERNEL~1.JAR, X~1.JAR).
NOT_JARS = ["readme.txt", "alpha.jar.bak", "kernel.jar_old", "x.jarx"]
# The jar of JARS that holds the kernel class; the others hold another class.
KERNEL_JAR = "b.jar"

USAGE_CASES = [
    ("usage without an argument", []),
    ("usage with an extra argument", ["install", "now"]),
    ("usage for a capitalised word", ["Install"]),
    ("usage for an upper-case word", ["RUN"]),
]

FAILED_STARTS = [
    # name, how the installation is broken (for the duration), message, what
    # the detail says ({bin}: the program's directory)
    ("no server\\jvm.dll", lambda tree: tree.without_jvm(), "Failed to load JVM DLL.",
     ["Tried {bin}\\\\server\\jvm.dll\n", "\nWindows error 126: "]),
    # What the VM printed, then the options, a secret's value masked (the
    # VM gets it whole: see the options of a good start).
    ("options the VM refuses", lambda tree: tree.standin_configured("fail=create\nsay=Unrecognized VM option\n"),
     "Error creating JVM",
     ["JNI_CreateJavaVM answered JNI_ERR (-1).\nThe VM printed:\nUnrecognized VM option\n"
      "The VM was handed these options:\n-Dapplication.home=..\n-Djava.library.path=..\\lib\n"
      "-Dhalvern.product={program}\n-Djavax.net.ssl.keyStorePassword=****\n-Xss512k\n"]),
    ("a kernel class the VM cannot find", lambda tree: tree.standin_configured("fail=class\n"),
     "Cannot locate the Kernel class",
     ["Class {class} could not be loaded", "\njava.lang.NoClassDefFoundError: {class}"]),
    ("a kernel class whose static initializer throws",
     lambda tree: tree.standin_configured("fail=initializer\nthrowable=java.lang.IllegalStateException: no port\n"),
     "Cannot locate the Kernel class",
     ["Class {class} was found, but its static initializer threw:\njava.lang.ExceptionInInitializerError\n"
      "Caused by: java.lang.IllegalStateException: no port\n\njava.lang.ExceptionInInitializerError\n\tat "]),
    # The stand-in reads \u0000 as a U+0000 in the text.
    ("a NUL in the exception text",
     lambda tree: tree.standin_configured("fail=start\nthrowable=java.lang.IllegalStateException: be\\u0000fore\n"
                                          "cause=java.io.IOException: \\u0000after\n"),
     "Exception occurs starting up the Kernel",
     ["java.lang.IllegalStateException: be\\0fore\nCaused by: java.io.IOException: \\0after\n\n"
      "java.lang.IllegalStateException: be\\0fore\n\tat "]),
]
# Options whose secrets no report shows: the option, its secret, and the
# option as reports show it.
SECRET_OPTIONS = [
    ("-Ddb.pass=Db-Pass-1", "Db-Pass-1", "-Ddb.pass=****"),
    ("-Dldap.bindPass=Bind-Pass-2", "Bind-Pass-2", "-Dldap.bindPass=****"),
    ("-Dkeystore.passphrase=Key-Phrase-3", "Key-Phrase-3", "-Dkeystore.passphrase=****"),
    ("-Dapi.key=Api-Key-4", "Api-Key-4", "-Dapi.key=****"),
    ("-Dapi_key=Api-Key-5", "Api-Key-5", "-Dapi_key=****"),
    ("-Djdbc.url=jdbc:sqlserver://db;password=Jdbc-Pw-6;encrypt=true", "Jdbc-Pw-6",
     "-Djdbc.url=jdbc:sqlserver://db;password=****;encrypt=true"),
    ("-Dproxy=http://user:Proxy-Pw-7@proxy:3128", "Proxy-Pw-7", "-Dproxy=http://user:****@proxy:3128"),
    ("-javaagent:a.jar=token=Agent-Token-8", "Agent-Token-8", "-javaagent:a.jar=token=****"),
]
EVENT_SOURCES_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application"
# The exit codes of failed registration commands: the Windows error of the
# failed call. A Unix parent sees the low eight bits of a Windows exit code.
ERROR_SERVICE_DOES_NOT_EXIST, ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_SERVICE_EXISTS = 1060, 1072, 1073
ERROR_NO_UNICODE_TRANSLATION = 1113
# The message table rendered with the resource reader's sample strings.
EXPECTED_MESSAGES = {
    "MESSAGE.1": "Kernel\\r\\n",
    "MESSAGE.2": "Failed to load JVM DLL.\\r\\nTried C:\\Halvern\\bin\\\\server\\jvm.dll, 100% of %s\\r\\n",
}
# Events 3 (a stop that threw) and 4 (the VM ended the process) show the same way.
EXPECTED_MESSAGES["MESSAGE.3"] = EXPECTED_MESSAGES["MESSAGE.4"] = EXPECTED_MESSAGES["MESSAGE.2"]
# So does event 5 (others can change what the service runs).
EXPECTED_MESSAGES["MESSAGE.5"] = EXPECTED_MESSAGES["MESSAGE.2"]
# So does event 6 (the init file is not read as it is written).
EXPECTED_MESSAGES["MESSAGE.6"] = EXPECTED_MESSAGES["MESSAGE.2"]
# And event 7 (the output log cannot be written).
EXPECTED_MESSAGES["MESSAGE.7"] = EXPECTED_MESSAGES["MESSAGE.2"]
# Stop and preshutdown: the kernel's stop runs before Windows shuts down.
CONTROLS_ACCEPTED = "0x101"
# What check says of the preshutdown time-out install sets.
PRESHUTDOWN_LINE = ("before a reboot, the service manager waits up to 3 minutes for the kernel's stop (its preshutdown "
                    "time-out)")
# The options that hand the VM the host's hooks close every option list.
HOOK_OPTIONS = ["vfprintf", "exit", "abort"]

# The VM ending the process itself, through the stand-in's hooks: name, its
# standin.conf, whether the service is then stopped, the state the service
# manager shows at the end, and the one event (type, id, message, what its
# detail holds), or None for none.
OPTIONS_HANDED = "\nThe VM was handed these options:\n-Dapplication.home=..\n"
VM_ENDINGS = [
    ("the VM aborts while it is created", "fail=create-abort\n", False, (1, 1066, 1),
     (1, 2, "Error creating JVM",
      # 3145728KB: the VM's Microsoft format (%I64d) read by the host's formatter.
      ["The Java VM ended the process while it was being created, by aborting.\nThe VM printed:\n"
       "Error occurred during initialization of VM\nCould not reserve enough space for 3145728KB object heap"
       + OPTIONS_HANDED])),
    ("the kernel's start calls exit(3)", "exit-in-start=3\n", False, (1, 1066, 1),
     (1, 2, "Exception occurs starting up the Kernel",
      ["The Java VM ended the process during the kernel's start, with exit code 3."])),
    ("the VM exits with 0 while the kernel runs", "exit-after-start=0\n", False, (1, 0, 0),
     (4, 4, "The Java VM ended the process",
      ["The Java VM ended the process with exit code 0 while the kernel was running.\n"
       "What it printed last:\nstand-in: exiting with code 0"])),
    ("the VM exits with 7 while the kernel runs", "exit-after-start=7\n", False, (1, 1066, 7),
     (1, 4, "The Java VM ended the process",
      ["The Java VM ended the process with exit code 7 while the kernel was running."])),
    # No final report: the service manager sees the process vanish, a crash
    # (Windows: stopped, 1067); Wine's may go on showing it running.
    ("the VM aborts while the kernel runs", "abort-after-start\n", False, None,
     (1, 4, "The Java VM aborted",
      ["The Java VM aborted while the kernel was running.\nWhat it printed last:\n"
       "# A fatal error has been detected by the stand-in VM\nIts error report was not found; looked for ",
       "\\hs_err_pid", ".log and "])),
    ("the kernel's stop calls exit(0)", "exit-in-stop=0\n", True, (1, 0, 0), None),
    ("the kernel's stop calls exit(5)", "exit-in-stop=5\n", True, (1, 0, 0),
     (1, 4, "The Java VM ended the process",
      ["The Java VM ended the process with exit code 5 while the kernel's stop ran."])),
    ("the kernel's stop throws", "fail=stop\nthrowable=java.io.IOException: flush failed\n", True, (1, 0, 0),
     (1, 3, "Exception occurs stopping the Kernel",
      ["java.io.IOException: flush failed\n\njava.io.IOException: flush failed\n\tat "])),
    # Once the end is claimed, a VM that ends the process adds nothing. (Here
    # the process ends with its stopped report, mostly before the VM's second
    # ending comes to run; the native tests keep the process and reach it.)
    ("the VM exits with 6 after the kernel's stop returned", "exit-after-stop=6\n", True, (1, 0, 0), None),
    ("the VM aborts on its way out of exit(7)", "exit-after-start=7\nabort-after-exit\n", False, (1, 1066, 7),
     (1, 4, "The Java VM ended the process",
      ["The Java VM ended the process with exit code 7 while the kernel was running."])),
]

# What every program's version resource holds beside the program table's
# strings: an application (VFT_APP) for Windows NT (VOS_NT_WINDOWS32), no
# debug or pre-release flags, US English strings in Unicode (0409, 04b0).
VERSION_FIXED = {"Signature": "0xfeef04bd", "FILEFLAGS": "0x0", "FILEOS": "0x40004", "FILETYPE": "0x1",
                 "Translation": "040904b0"}
# Its one manifest: asInvoker, the Windows 7, 8, 8.1 and 10/11 entries, and
# no other setting (a code page, long paths, DPI awareness, ...).
MANIFEST_ELEMENTS = {"assembly", "trustInfo", "security", "requestedPrivileges", "requestedExecutionLevel",
                     "compatibility", "application", "supportedOS"}
EXPECTED_MANIFEST = {
    "manifests": ["RT_MANIFEST.1"],
    "execution level": [("asInvoker", "false")],
    "supported OS": sorted(["{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"]),
    "other elements": [],
}

ERROR_SERVICE_SPECIFIC_ERROR = 1066
ERROR_SERVICE_ALREADY_RUNNING = 1056
SERVICE_STOPPED, SERVICE_START_PENDING, SERVICE_STOP_PENDING, SERVICE_RUNNING = 1, 2, 3, 4


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.skipped = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("PASS %s" % name, flush=True)
        else:
            self.failed += 1
            print("FAIL %s%s" % (name, (": " + detail) if detail else ""), flush=True)
        return ok

    def expect_equal(self, name, actual, expected):
        return self.check(name, actual == expected, "expected %r, got %r" % (expected, actual))

    def skip(self, name, why):
        self.skipped += 1
        print("SKIP %s: %s" % (name, why), flush=True)


class Outcome:
    """A finished (or timed-out) process: exit code None after a timeout."""

    def __init__(self, code, out, err):
        self.code = code
        self.out = out
        self.err = err

    def text(self):
        return self.out.decode("latin-1")

    def describe(self):
        return "exit %s, stdout %r, stderr %r" % (self.code, self.out[-400:], self.err[-400:])


def run(command, env, stdin=b"", timeout=COMMAND_TIMEOUT, cwd=None):
    try:
        done = subprocess.run(command, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=env, timeout=timeout, cwd=cwd)
        return Outcome(done.returncode, done.stdout, done.stderr)
    except subprocess.TimeoutExpired as expired:
        return Outcome(None, expired.stdout or b"", (expired.stderr or b"") + b"[timed out]")
    except OSError as error:
        return Outcome(None, b"", ("[cannot run %s: %s]" % (command[0], error.strerror)).encode())


class Interactive:
    """A process fed through a pipe that stays open: what it printed so far
    can be awaited, with a deadline, before the next key is sent."""

    def __init__(self, command, env):
        self.out = b""
        self.err = b""
        try:
            self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, env=env)
        except OSError as error:
            self.process = None
            self.err = ("[cannot run %s: %s]" % (command[0], error.strerror)).encode()

    def _pump(self, until, timeout):
        """Reads both pipes until until() holds, both are at end, or the deadline."""
        if self.process is None:
            return until()
        deadline = time.monotonic() + timeout
        streams = {self.process.stdout: "out", self.process.stderr: "err"}
        while not until() and streams:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select(list(streams), [], [], left)
            for stream in ready:
                chunk = os.read(stream.fileno(), 65536)
                if not chunk:
                    del streams[stream]
                elif streams[stream] == "out":
                    self.out += chunk
                else:
                    self.err += chunk
        return until()

    def wait_for_output(self, text, timeout=COMMAND_TIMEOUT):
        return self._pump(lambda: self.out.endswith(text), timeout)

    def send(self, data):
        if self.process is not None:
            try:
                self.process.stdin.write(data)
                self.process.stdin.flush()
            except OSError:
                pass

    def wait_for_exit(self, timeout=COMMAND_TIMEOUT):
        """The exit code, with standard input still open; None if it does not end."""
        if self.process is None:
            return None
        self._pump(lambda: False, timeout)
        try:
            return self.process.wait(timeout=1)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.process is not None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=COMMAND_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process.stdout.close()
            self.process.stderr.close()


# --- Wine --------------------------------------------------------------------

class Wine:
    """One prefix, one persistent wineserver, and the service manager's log."""

    def __init__(self, work_dir):
        self.work_dir = work_dir
        self.prefix = os.path.join(work_dir, "prefix")
        self.services_log = os.path.join(work_dir, "services.log")
        self.server = os.path.join(WINE_DIR, "wineserver64")
        self.loader64 = os.path.join(WINE_DIR, "wine64")
        self.loader32 = os.path.join(WINE_DIR, "wine")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("WINE") and k != "DISPLAY"}
        self.env.update({
            "WINEPREFIX": self.prefix,
            # 64-bit processes that Wine itself starts (services) use this loader.
            "WINELOADER": self.loader64,
            "WINEDEBUG": "-all",
            # No Mono or Gecko: nothing here needs them, and their installers wait.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        })
        self.started = False

    def drive_c(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)

    def stop_server(self):
        run([self.server, "-k"], self.env, timeout=30)

    def boot(self):
        """Fresh prefix, booted; then the persistent server and services.exe
        with the event-log channel on and its standard error kept."""
        os.makedirs(self.work_dir, exist_ok=True)
        self.stop_server()  # a server left over from an earlier run of ours
        shutil.rmtree(self.prefix, ignore_errors=True)
        booted = run([self.loader64, "wineboot", "-i"], self.env, timeout=BOOT_TIMEOUT)
        if booted.code != 0:
            return "wineboot -i: " + booted.describe()
        # Let the boot's own server end, or a second services.exe could start
        # beside ours and split the service database.
        waited = run([self.server, "-w"], self.env, timeout=BOOT_TIMEOUT)
        if waited.code != 0:
            return "wineserver -w: " + waited.describe()
        with open(os.path.join(self.work_dir, "wineserver.log"), "wb") as server_log:
            try:
                subprocess.run([self.server, "-p"], env=self.env, stdin=subprocess.DEVNULL,
                               stdout=server_log, stderr=server_log, timeout=30, check=True)
            except (subprocess.SubprocessError, OSError) as error:
                return "wineserver -p: %s" % error
        self.started = True
        env = dict(self.env, WINEDEBUG=EVENT_CHANNELS)
        with open(self.services_log, "wb") as log:
            try:
                subprocess.run([self.loader64, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                               stdout=log, stderr=log, timeout=COMMAND_TIMEOUT, check=True)
            except (subprocess.SubprocessError, OSError) as error:
                return "first client: %s" % error
        return None

    def services_process_logs(self):
        """Whether the prefix's services.exe writes its standard error to our log."""
        wanted = os.path.realpath(self.services_log)
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    command = f.read()
                if b"services.exe" not in command.split(b"\0")[0]:
                    continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    environ = f.read().split(b"\0")
                if ("WINEPREFIX=" + self.prefix).encode() not in environ:
                    continue
                return os.path.realpath("/proc/%s/fd/2" % pid) == wanted
            except OSError:
                continue
        return False

    def log_size(self):
        return os.path.getsize(self.services_log)

    def log_since(self, offset):
        with open(self.services_log, "rb") as log:
            log.seek(offset)
            return log.read().decode("latin-1")

    def tool(self, *args):
        return run([self.loader64] + list(args), self.env)

    def reg_values(self, key):
        """The values of a registry key as {name: (type, data)}, or None when
        the key does not exist."""
        done = self.tool("reg", "query", key)
        if done.code != 0:
            return None
        values = {}
        for line in done.text().splitlines():
            match = re.match(r"^    (\S.*?)    (REG_\w+)    (.*)$", line)
            if match:
                values[match.group(1)] = (match.group(2), match.group(3))
        return values

    def service_state(self, name):
        """sc query's fields as {field: number}, or None when sc fails."""
        done = self.tool("sc", "query", name)
        if done.code != 0:
            return None
        fields = {}
        for line in done.text().splitlines():
            match = re.match(r"^\s+(\w+)\s+:\s+(0x[0-9a-fA-F]+|\d+)", line)
            if match:
                fields[match.group(1)] = int(match.group(2), 0)
        return fields

    def wait_settled(self, name):
        """Polls the service until it is out of the pending states."""
        deadline = time.monotonic() + STATE_TIMEOUT
        while True:
            state = self.service_state(name)
            if state is None or state.get("STATE") not in (SERVICE_START_PENDING, SERVICE_STOP_PENDING):
                return state
            if time.monotonic() > deadline:
                return state
            time.sleep(0.2)


# --- The event log, as Wine's debug channel shows it ------------------------

REGISTER_LINE = re.compile(r'^([0-9a-f]+):fixme:advapi:RegisterEventSourceA \((.*?),"(.*)"\): stub$')
REPORT_LINE = re.compile(r"^([0-9a-f]+):fixme:advapi:ReportEvent[AW] \((\w+),0x(\w+),0x(\w+),0x(\w+),(\w+),"
                         r"0x(\w+),0x(\w+),(\w+),(\w+)\): stub$")
# An error entry's strings come on the err class, a warning's on warn, an
# information entry's on trace; Wine cuts a long string, ending it in "...".
MESSAGE_LINE = re.compile(r'^([0-9a-f]+):(?:err|warn|trace):eventlog:ReportEventW L"(.*)"(?:\.\.\.)?$')
# A wide string shows a character beyond ASCII as a backslash and four hex
# digits, one UTF-16 unit.
DEBUG_ESCAPE = re.compile(r"\\([0-9a-fA-F]{4}|x[0-9a-fA-F]{2,4}|u[0-9a-fA-F]{4}|[0-7]{1,3}|.)")


def unescaped(text):
    """A string as Wine's debug channel printed it, with its escapes undone."""
    def one(match):
        code = match.group(1)
        if len(code) == 4 and code[0] not in "xu":
            return chr(int(code, 16))
        if code[0] in "xu" and len(code) > 1:
            return chr(int(code[1:], 16))
        if code[0] in "01234567":
            return chr(int(code, 8))
        return {"n": "\n", "r": "\r", "t": "\t"}.get(code, code)
    # A character beyond the BMP comes as two units, a surrogate pair.
    return DEBUG_ESCAPE.sub(one, text).encode("utf-16", "surrogatepass").decode("utf-16", "replace")


def event_entries(log_text):
    """The ReportEventA calls in a piece of debug output, each with the source
    its thread registered last and the strings Wine printed for it."""
    entries = []
    sources = {}
    last_entry = {}
    for line in log_text.splitlines():
        match = REGISTER_LINE.match(line)
        if match:
            sources[match.group(1)] = (match.group(2), match.group(3))
            continue
        match = REPORT_LINE.match(line)
        if match:
            thread = match.group(1)
            entry = {
                "server": sources.get(thread, (None, None))[0],
                "source": sources.get(thread, (None, None))[1],
                "type": int(match.group(3), 16),
                "category": int(match.group(4), 16),
                "id": int(match.group(5), 16),
                "sid": int(match.group(6), 16),
                "strings": int(match.group(7), 16),
                "data size": int(match.group(8), 16),
                "messages": [],
            }
            entries.append(entry)
            last_entry[thread] = entry
            continue
        match = MESSAGE_LINE.match(line)
        if match and match.group(1) in last_entry:
            last_entry[match.group(1)]["messages"].append(unescaped(match.group(2)))
            last_entry[match.group(1)].setdefault("cut", []).append(line.endswith('"...'))
    return entries


def failure_entry_facts(entries, service, message, facts):
    """Whether entries is the one event of a failed start: its fields, the
    fixed message, and a detail that holds each of facts. Returns (ok, why)."""
    expected = {"server": "(null)", "source": service, "type": 1, "category": 1, "id": 2, "sid": 0,
                "strings": 2, "data size": 0}
    if len(entries) != 1:
        return False, "%d entries: %r" % (len(entries), entries)
    entry = entries[0]
    fields = {key: entry[key] for key in expected}
    messages = entry["messages"]
    if fields != expected or len(messages) != 2 or messages[0] != message:
        return False, "got %r" % entry
    missing = [fact for fact in facts if not holds(messages[1], fact, entry.get("cut", [False, False])[1])]
    return not missing, "detail %r lacks %r" % (messages[1], missing)


def holds(detail, fact, cut):
    """Whether the detail holds the fact; of a detail that Wine showed only
    up to a point, a fact may also run past that point (40 characters of it
    at least still shown)."""
    if fact in detail:
        return True
    return cut and any(fact.startswith(detail[start:]) for start in range(max(0, len(detail) - len(fact)),
                                                                           len(detail) - 40))


def entry_facts(entries, service, event):
    """Whether entries is the one event (type, id, message, facts) of a
    service, or none at all when event is None. Returns (ok, why)."""
    if event is None:
        return entries == [], "entries: %r" % entries
    event_type, event_id, message, facts = event
    expected = {"server": "(null)", "source": service, "type": event_type, "category": 1, "id": event_id,
                "sid": 0, "strings": 2, "data size": 0}
    if len(entries) != 1:
        return False, "%d entries: %r" % (len(entries), entries)
    entry = entries[0]
    messages = entry["messages"]
    if {key: entry[key] for key in expected} != expected or len(messages) != 2 or messages[0] != message:
        return False, "got %r" % entry
    missing = [fact for fact in facts if not holds(messages[1], fact, entry.get("cut", [False, False])[1])]
    return not missing, "detail %r lacks %r" % (messages[1], missing)


SECRET_WORDS = ("pass", "pwd", "secret", "token", "credential", "apikey", "accesskey", "privatekey")


def masked(option):
    """An option as a report shows it: a secret property's value as ****
    (what the init files here hold; SECRET_OPTIONS shows the rest of the rule)."""
    name, equals, _ = option.partition("=")
    folded = name[2:].lower().replace(".", "").replace("_", "").replace("-", "")
    if option.startswith("-D") and equals and any(word in folded for word in SECRET_WORDS):
        return name + "=****"
    return option


def jar_bytes(*entries):
    """A jar holding the entries, each empty."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as jar:
        for entry in ("META-INF/MANIFEST.MF",) + entries:
            jar.writestr(entry, b"")
    return buffer.getvalue()


def installation_jars(row):
    """JARS as zips, KERNEL_JAR the one that holds the row's kernel class; NOT_JARS empty."""
    jars = {name: jar_bytes("com/halvern/Other.class") for name in JARS}
    jars[KERNEL_JAR] = jar_bytes(row.kernel_class_name + ".class")
    return dict(jars, **{name: b"" for name in NOT_JARS})


def init_file_lines(program, first):
    """What check says of each line of INIT_TEXT (its first line numbered
    first), then the count: options trimmed and masked, other text ignored,
    blank lines left out."""
    lines, count = [], 0
    for number, line in enumerate((INIT_TEXT % program.encode()).decode().split("\r\n"), first):
        if line.startswith("-"):
            lines.append("line %d: %s" % (number, masked(line.rstrip(" \t"))))
            count += 1
        elif line.strip():
            lines.append('notice: line %d is ignored: it does not begin with "-"' % number)
    return lines + ["%d options from it" % count]


# --- Resources and signatures, as the files hold them --------------------------

def manifest_facts(values):
    """What matters of the manifests the resource reader printed."""
    names = sorted(key for key in values if key.startswith("RT_MANIFEST."))
    facts = {"manifests": names}
    if not names:
        return facts
    try:
        root = ElementTree.fromstring(bytes.fromhex(values[names[0]]))
    except (ValueError, ElementTree.ParseError) as error:
        facts["error"] = str(error)
        return facts
    elements = [(element.tag.rpartition("}")[2], element) for element in root.iter()]
    facts["execution level"] = [(e.get("level"), e.get("uiAccess")) for tag, e in elements
                                if tag == "requestedExecutionLevel"]
    facts["supported OS"] = sorted((e.get("Id") or "").lower() for tag, e in elements if tag == "supportedOS")
    facts["other elements"] = sorted({tag for tag, _ in elements} - MANIFEST_ELEMENTS)
    return facts


def pe_facts(path):
    """(bits, size of the certificate table) of a PE file; None when it is not one."""
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
        header = struct.unpack_from("<I", head, 0x3c)[0]
        if head[:2] != b"MZ" or head[header:header + 4] != b"PE\0\0":
            return None
        optional = header + 24
        bits, directories = {0x10b: (32, optional + 96), 0x20b: (64, optional + 112)}[
            struct.unpack_from("<H", head, optional)[0]]
        _, certificates = struct.unpack_from("<II", head, directories + 4 * 8)  # entry 4: security
        return bits, certificates
    except (OSError, struct.error, KeyError):
        return None


def version_resource_table(programs_json):
    """The project version and each program's version strings, as the build
    wrote them into programs.json, with the resource reader's path."""
    with open(programs_json, encoding="utf-8") as f:
        data = json.load(f)
    return {"version": data.get("version"), "reader": data.get("resourceReader"),
            "missingImportJvm": data.get("missingImportJvm"),
            "ucrtImportJvm": data.get("ucrtImportJvm"),
            "absentImportJvm": data.get("absentImportJvm"), "absentLibrary": data.get("absentLibrary"),
            "strings": {row.get("name"): row.get("versionStrings") for row in data.get("programs", [])}}


# --- One leg: the programs of one bitness ------------------------------------

class Leg:
    def __init__(self, results, wine, name, table, loader, signed_dirs=(), other_standin=None):
        self.other_standin = other_standin
        self.results = results
        self.wine = wine
        self.name = name
        self.table = table
        self.loader = loader
        self.signed_dirs = signed_dirs
        self.signed_checked = set()
        self.resource_table = version_resource_table(table.source)

    def check(self, name, ok, detail=""):
        return self.results.check("[%s] %s" % (self.name, name), ok, detail)

    def expect_equal(self, name, actual, expected):
        return self.results.expect_equal("[%s] %s" % (self.name, name), actual, expected)

    # Installation layout --------------------------------------------------

    def lay_out(self, home_parts, row):
        """The program under C:\\<home parts> with the stand-in VM, its init
        file (and the other programs' init files, which must stay unread) and
        jars. Returns (windows path of the program, the installation)."""
        init_files = {other.init_file_name: b"-Dwrong.init.file=" + other.init_file_name.encode() + b"\r\n"
                      for other in self.table.programs}
        init_files[row.init_file_name] = INIT_TEXT % row.name.encode()
        tree = halvern_install.lay_out(self.wine.drive_c(*home_parts), row, jvm=self.table.standin_jvm,
                                       init_files=init_files, jars=installation_jars(row), replace=True)
        windows_path = "C:\\" + "\\".join(home_parts) + "\\bin\\" + os.path.basename(tree.program)
        return windows_path, tree

    @staticmethod
    def expected_options(program, modular=False):
        # Wine, like NTFS, lists a directory in case-insensitive name order.
        jars = sorted(JARS, key=str.upper)
        return (["-Dapplication.home=..", "-Djava.library.path=..\\lib"]
                + [option % program if "%s" in option else option for option in INIT_OPTIONS]
                + [("-Xbootclasspath/a:" if modular else "-Xbootclasspath/p:")
                   + ";".join("..\\lib\\util\\" + jar for jar in jars)]
                + HOOK_OPTIONS)

    def expected_version_resource(self, row):
        """Every field the resource reader prints but the manifests: the
        project version as Windows keeps it (four numbers, missing ones 0) in
        both the numbers and the strings; the program's own names; the
        table's strings."""
        version = ".".join(((self.resource_table["version"] or "").split(".") + ["0"] * 4)[:4])
        expected = dict(VERSION_FIXED, FILEVERSION=version, PRODUCTVERSION=version, FileVersion=version,
                        ProductVersion=version, FileDescription=row.display_name, InternalName=row.name,
                        OriginalFilename=os.path.basename(row.path))
        expected.update(self.resource_table["strings"].get(row.name) or {})
        return expected

    def check_resources(self, what, row, program_path):
        """The version resource and the manifest of the program at program_path
        (a Windows path), read back through version.dll and FindResource."""
        reader = self.resource_table["reader"]
        done = run([self.loader, reader or "(no resource reader in programs.json)", program_path], self.wine.env)
        values = {}
        for line in done.text().splitlines():
            key, _, value = line.partition("=")
            values[key] = value
        if not self.check("%s: resources read" % what, done.code == 0, done.describe()):
            return
        self.expect_equal("%s: version resource" % what,
                          {k: v for k, v in values.items() if not k.startswith(("RT_MANIFEST.", "MESSAGE."))},
                          self.expected_version_resource(row))
        self.expect_equal("%s: application manifest" % what, manifest_facts(values), EXPECTED_MANIFEST)
        self.expect_equal("%s: the message table, as Event Viewer renders it" % what,
                          {k: v for k, v in values.items() if k.startswith("MESSAGE.")}, EXPECTED_MESSAGES)

    # Starting programs ----------------------------------------------------

    def console(self, program_path, args, stdin=b"", locale=None, more_env=None, cwd=None):
        """A console start of a program. Wine's dispatcher looks for the control
        pipe of the service started last in the prefix, and waits for it while
        that service runs; an index no pipe has makes it refuse at once.
        locale (LC_ALL) decides how Wine reads a path that is not ASCII;
        more_env adds to the environment, cwd is the Unix current folder."""
        self.wine.tool("reg", "add", SERVICE_CURRENT_KEY, "/ve", "/t", "REG_DWORD", "/d", UNUSED_PIPE_INDEX, "/f")
        env = dict(self.wine.env, WINEDEBUG=EVENT_CHANNELS, **(more_env or {}))
        if locale is not None:
            env["LC_ALL"] = locale
        if stdin is None:
            return Interactive([self.loader, program_path] + args, env)
        done = run([self.loader, program_path] + args, env, stdin=stdin, cwd=cwd)
        if done.code == 1 and not done.out and not done.err:
            # The one silent exit 1: the dispatcher failed for a reason other
            # than "not started by the service manager", before anything else
            # ran. Under Wine that is services.exe not answering for a moment
            # (seen once in thousands of starts); once more shows whether it
            # was that or the program, and says why.
            env["WINEDEBUG"] = EVENT_CHANNELS + ",err+service"
            again = run([self.loader, program_path] + args, env, stdin=stdin, cwd=cwd)
            print("-- %s %s exited 1 silently; once more: exit %s, %s" %
                  (program_path, " ".join(args), again.code,
                   again.err.decode("latin-1").strip()[-300:] or "nothing on standard error"), flush=True)
            if again.code != 1 or again.out:
                done = again
        return done

    def start_service(self, service):
        offset = self.wine.log_size()
        self.wine.tool("sc", "start", service)
        state = self.wine.wait_settled(service)
        return state, self.wine.log_since(offset)

    def stop_service(self, service):
        offset = self.wine.log_size()
        self.wine.tool("sc", "stop", service)
        state = self.wine.wait_settled(service)
        return state, self.wine.log_since(offset)

    def remove_leftover(self, service):
        """A registration a failed check left behind would break the next leg."""
        if self.wine.service_state(service) is not None:
            self.wine.tool("sc", "stop", service)
            self.wine.wait_settled(service)
            self.wine.tool("sc", "delete", service)

    def expect_state(self, name, state, current, win32_exit, specific_exit):
        actual = None if state is None else (state.get("STATE"), state.get("WIN32_EXIT_CODE"),
                                             state.get("SERVICE_EXIT_CODE"))
        return self.expect_equal(name, actual, (current, win32_exit, specific_exit))

    # The checks -----------------------------------------------------------

    def run_program(self, row):
        program, service = row.name, row.service_name
        path, tree = self.lay_out(["halvern", self.name, program.lower()], row)
        service_key = SERVICES_KEY + "\\" + service
        clear_record = tree.clear_standin_log

        def console_says(name, args, expected_out, stdin=b"", code=0):
            done = self.console(path, args, stdin)
            self.expect_equal("%s: %s" % (program, name), (done.code, done.text()), (code & 0xFF, expected_out))
            return done

        def failed_call(name, args, expected_out, call, error):
            """A registration command whose call failed: its line, its exit
            code, and the call named on standard error."""
            done = console_says(name, args, expected_out, code=error)
            said = done.err.decode("latin-1")
            self.check("%s: %s names %s on standard error" % (program, name, call),
                       "%s failed with error %d: " % (call, error) in said, said[-300:])

        self.check_resources(program, row, path)
        usage = self.usage(row, path)
        for name, args in USAGE_CASES:
            console_says(name, args, usage)
        self.expect_equal("%s: the usage commands registered nothing" % program,
                          self.wine.reg_values(service_key), None)
        failed_call("uninstall before install", ["uninstall"], "Error opening service\r\n", "OpenServiceA",
                    ERROR_SERVICE_DOES_NOT_EXIST)

        # Registration.
        console_says("install", ["install"], "Service registration successful\r\n")
        registered = self.wine.reg_values(service_key)
        expected_registration = {
            "ImagePath": ("REG_SZ", path), "Type": ("REG_DWORD", "0x10"), "Start": ("REG_DWORD", "0x3"),
            "ErrorControl": ("REG_DWORD", "0x1"), "ObjectName": ("REG_SZ", "LocalSystem"),
            "DisplayName": ("REG_SZ", row.display_name),
        }
        self.expect_equal("%s: the service manager's registry entry" % program,
                          None if registered is None else {k: registered.get(k) for k in expected_registration},
                          expected_registration)
        # The program is the source of its events, for Event Viewer.
        source_key = EVENT_SOURCES_KEY + "\\" + service
        self.expect_equal("%s: install registers the event source" % program, self.wine.reg_values(source_key),
                          {"EventMessageFile": ("REG_EXPAND_SZ", path), "CategoryMessageFile": ("REG_EXPAND_SZ", path),
                           "CategoryCount": ("REG_DWORD", "0x1"), "TypesSupported": ("REG_DWORD", "0x7")})
        failed_call("install again", ["install"], "Error registering service\r\n", "CreateServiceA",
                    ERROR_SERVICE_EXISTS)
        # The whole exit code, as a Windows caller sees it.
        done = self.wine.tool("cmd", "/c", path + " install >nul 2>nul & echo %ERRORLEVEL%")
        self.expect_equal("%s: install again exits 1073 for a Windows caller" % program, done.text().strip(),
                          str(ERROR_SERVICE_EXISTS))
        self.expect_equal("%s: install again leaves the first entry unchanged" % program,
                          self.wine.reg_values(service_key), registered)
        state = self.wine.service_state(service) or {}
        self.expect_equal("%s: registered, not running" % program, state.get("STATE"), SERVICE_STOPPED)
        done = self.console(path, ["check"])
        self.expect_equal("%s: check on the installation: ready" % program, (done.code, done.text()),
                          (0, self.expected_check(row, path)))

        # A service start and stop.
        clear_record()
        state, log = self.start_service(service)
        self.expect_state("%s: sc start runs the service" % program, state, SERVICE_RUNNING, 0, 0)
        controls = run([self.loader, self.resource_table["reader"] or "(none)", "--controls", service], self.wine.env)
        self.expect_equal("%s: the running service accepts stop and preshutdown" % program,
                          [line for line in controls.text().splitlines() if line.startswith("ControlsAccepted=")],
                          ["ControlsAccepted=" + CONTROLS_ACCEPTED])
        events = tree.standin_events()
        self.expect_equal("%s: the VM's options" % program, recorded_options(events),
                          self.expected_options(program))
        self.check("%s: kernel.jar_old and x.jarx are not on the boot class path" % program,
                   not any(name in option for option in recorded_options(events)
                           for name in ("kernel.jar_old", "x.jarx")))
        bin_windows = path.rsplit("\\", 1)[0]
        self.expect_equal("%s: the VM is created in the module directory" % program,
                          [e[1] for e in recorded(events, "CreateJavaVM")], ["cwd=" + bin_windows])
        self.expect_equal("%s: the profile's kernel class" % program,
                          [e[1] for e in recorded(events, "FindClass")], [row.kernel_class_name])
        state, log_stop = self.stop_service(service)
        self.expect_state("%s: sc stop stops the service" % program, state, SERVICE_STOPPED, 0, 0)
        events = tree.standin_events()
        calls = kernel_calls(events)
        ok = (len(calls) == 2 and calls[0][0] == "start" and calls[1][0] == "stop"
              and calls[0][1] != calls[1][1] and calls[0][2] == calls[1][2] == "ref=valid"
              and not recorded(events, "WrongThreadEnv"))
        self.check("%s: stop after start, on another thread, through a valid reference" % program, ok,
                   "kernel calls %r, wrong-thread uses %r" % (calls, recorded(events, "WrongThreadEnv")))
        self.expect_equal("%s: a good start and stop log nothing" % program, event_entries(log + log_stop), [])

        # Failed service starts.
        for name, breakage, message, facts in FAILED_STARTS:
            clear_record()
            with breakage(tree):
                state, log = self.start_service(service)
            self.expect_state("%s: start with %s fails" % (program, name), state,
                              SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 1)
            facts = [fact.format(bin=bin_windows, program=program, **{"class": row.kernel_class_name})
                     for fact in facts]
            self.check("%s: start with %s logs one event, its message and detail" % (program, name),
                       *failure_entry_facts(event_entries(log), service, message, facts))
        self.run_other_bitness(row, tree, service, bin_windows)
        self.run_libraries_that_are_there(row, tree, service, bin_windows)
        if row is self.table.programs[0]:  # the programs differ only in their profile
            self.run_vm_endings(row, tree, service, path)

        # Console runs. At the keyboard: each prompt shows before its wait,
        # the kernel starts only after the first ENTER and stops only after
        # the second, both on the one thread.
        start_prompt = (path + "Press <ENTER> to start\r\n").encode()
        stop_prompt = b"Running. Press <ENTER> to stop\r\n"
        clear_record()
        session = self.console(path, ["run"], stdin=None)
        steps = [session.wait_for_output(start_prompt)]
        time.sleep(0.5)  # room for a start that does not wait for ENTER
        steps.append([c[0] for c in kernel_calls(tree.standin_events())] == [])
        session.send(b"\n")
        steps.append(session.wait_for_output(start_prompt + stop_prompt))
        time.sleep(0.5)  # room for a stop that does not wait for ENTER
        steps.append([c[0] for c in kernel_calls(tree.standin_events())] == ["start"])
        session.send(b"\n")
        steps.append(session.wait_for_exit())
        session.close()
        self.expect_equal("%s: console run at the keyboard" % program,
                          (steps, session.out), ([True, True, True, True, 0], start_prompt + stop_prompt))
        self.check_console_kernel(program, "console run", tree, session.err)
        # Text before the first ENTER: its first character ends the first
        # wait and the rest of the line the second, with no more keys sent.
        clear_record()
        session = self.console(path, ["run"], stdin=None)
        session.wait_for_output(start_prompt)
        session.send(b"go\n")
        code = session.wait_for_exit()
        session.close()
        self.expect_equal("%s: console run with text at the first prompt" % program,
                          (code, session.out), (0, start_prompt + stop_prompt))
        self.check_console_kernel(program, "console run with text at the first prompt", tree, session.err)
        clear_record()
        done = console_says("console run at end of input", ["run"], (start_prompt + stop_prompt).decode(), b"")
        self.check_console_kernel(program, "console run at end of input", tree, done.err)
        # Without a VM every program shows why before the stop prompt (CedarSvc
        # on standard output, the others on standard error) and exits 1.
        echoes = row.echo_errors
        shown = "Failed to load JVM DLL.\r\nTried %s\\\\server\\jvm.dll\r\nWindows error 126: " % bin_windows
        with tree.without_jvm():
            done = self.console(path, ["run"], b"\n\n")
        out, err = done.text(), done.err.decode("latin-1")
        self.check("%s: console run without a VM shows why on standard %s and exits 1" %
                   (program, "output" if echoes else "error"),
                   done.code == 1 and out.startswith(start_prompt.decode()) and out.endswith(stop_prompt.decode())
                   and (shown in out) == echoes and (shown in err) != echoes, done.describe())
        self.check("%s: console run without a VM logs one event" % program,
                   *failure_entry_facts(event_entries(err), service, "Failed to load JVM DLL.",
                                        ["Tried %s\\\\server\\jvm.dll" % bin_windows]))

        # Removal while the service runs: the manager marks it for deletion
        # and removes it when it stops.
        clear_record()
        state, _ = self.start_service(service)
        self.expect_state("%s: sc start before uninstall" % program, state, SERVICE_RUNNING, 0, 0)
        console_says("uninstall while running", ["uninstall"], "Service unregistration successful\r\n")
        failed_call("uninstall again while running", ["uninstall"], "Error deleting service\r\n", "DeleteService",
                    ERROR_SERVICE_MARKED_FOR_DELETE)
        failed_call("install while marked for deletion", ["install"], "Error registering service\r\n",
                    "CreateServiceA", ERROR_SERVICE_MARKED_FOR_DELETE)
        self.stop_service(service)
        self.check("%s: the stopped service is gone" % program,
                   self.wine.service_state(service) is None and self.wine.reg_values(service_key) is None)
        self.expect_equal("%s: its kernel was stopped" % program,
                          [c[0] for c in kernel_calls(tree.standin_events())], ["start", "stop"])
        self.expect_equal("%s: uninstall removed the event source" % program, self.wine.reg_values(source_key), None)
        failed_call("uninstall once gone", ["uninstall"], "Error opening service\r\n", "OpenServiceA",
                    ERROR_SERVICE_DOES_NOT_EXIST)
        self.remove_leftover(service)

    def run_other_bitness(self, row, tree, service, bin_windows):
        """A jvm.dll of the other bitness beside the program, the commonest
        mistake: the start fails, and the detail says so in plain words."""
        name = "%s: a jvm.dll of the other bitness" % row.name
        if self.other_standin is None:
            self.results.skip("[%s] %s" % (self.name, name), "the other bitness's stand-in VM is not built")
            return
        own, other = ("64-bit (x64)", "32-bit (x86)") if self.table.bits == 64 else ("32-bit (x86)", "64-bit (x64)")
        fact = ("%s\\\\server\\jvm.dll is a %s library and this program is %s: install a %s Java runtime there, "
                "or use the %s build" % (bin_windows, other, own, own[:6], other[:6]))
        tree.clear_standin_log()
        with tree.without_jvm():
            shutil.copy(self.other_standin, tree.jvm)
            try:
                state, log = self.start_service(service)
            finally:
                os.remove(tree.jvm)
        self.expect_state("%s fails the start" % name, state, SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 1)
        self.check("%s is named in the event" % name,
                   *failure_entry_facts(event_entries(log), service, "Failed to load JVM DLL.", [fact]))

    def run_vm_endings(self, row, tree, service, path):
        """The VM ending the process itself, at each stage: the one event and
        the service's last state; in a console run, the VM's words and its
        exit code."""
        program = row.name
        for name, conf, stop, final_state, event in VM_ENDINGS:
            tree.clear_standin_log()
            with tree.standin_configured(conf):
                offset = self.wine.log_size()
                self.wine.tool("sc", "start", service)
                state = self.wine.wait_settled(service)
                if stop and state is not None and state.get("STATE") == SERVICE_RUNNING:
                    self.wine.tool("sc", "stop", service)
                deadline = time.monotonic() + STATE_TIMEOUT
                while time.monotonic() < deadline and (
                        not recorded(tree.standin_events(), "VmAbort") if final_state is None
                        else state is not None and state.get("STATE") != SERVICE_STOPPED):
                    time.sleep(0.2)
                    state = self.wine.wait_settled(service)
                time.sleep(0.5)  # room for a second event or report, which must not come
                state = self.wine.service_state(service)
                log = self.wine.log_since(offset)
            if final_state is None:
                last = None if state is None else (state.get("STATE"), state.get("WIN32_EXIT_CODE"))
                self.check("%s: %s: no final report: the manager sees a crash" % (program, name),
                           last in ((SERVICE_RUNNING, 0), (SERVICE_STOPPED, 1067)), "state %r" % state)
                self.wine.tool("sc", "stop", service)
                self.wine.wait_settled(service)
            else:
                self.expect_state("%s: %s: the service's last state" % (program, name), state, *final_state)
            self.check("%s: %s: one event, or none" % (program, name),
                       *entry_facts(event_entries(log), service, event))

        # At the console: the VM's words as they come, then what the event
        # says, and the VM's exit code.
        start_prompt = (path + "Press <ENTER> to start\r\n").encode()
        stop_prompt = b"Running. Press <ENTER> to stop\r\n"
        for conf, output, said, code in [
                ("fail=create-abort\n", start_prompt,
                 [b"Error occurred during initialization of VM\r\nCould not reserve enough space for 3145728KB",
                  b"Error creating JVM\r\nThe Java VM ended the process while it was being created, by aborting."],
                 1),
                ("exit-after-start=7\n", start_prompt + stop_prompt,
                 [b"stand-in: exiting with code 7\r\n",
                  b"The Java VM ended the process\r\nThe Java VM ended the process with exit code 7 while"],
                 7)]:
            with tree.standin_configured(conf):
                session = self.console(path, ["run"], stdin=None)
                session.wait_for_output(start_prompt)
                session.send(b"\n")
                exit_code = session.wait_for_exit()
                session.close()
            errors = session.err
            # CedarSvc shows a failed start on standard output.
            shown = session.out + errors
            self.check("%s: console run with %s: the VM's words, what the event says, exit code %d" %
                       (program, conf.strip(), code),
                       exit_code == code and session.out.startswith(output) and all(s in shown for s in said),
                       "exit %r, out %r, err %r" % (exit_code, session.out, errors))

    # The check ------------------------------------------------------------

    @staticmethod
    def parts_judged(path, missing=0):
        """How many parts of a good installation at path are judged: the program,
        its folder, the init file, server, jvm.dll, the home, lib, lib\\util and
        its jars, and each folder from the root down to the home (but `missing`)."""
        return 8 + len(JARS) + len(path.split("\\")) - 3 - missing

    def only_trusted(self, path, missing=0):
        """The permissions block of a good installation at path."""
        return ["only SYSTEM, the administrators and the service itself can change the %d files and folders a "
                "start reads or runs" % self.parts_judged(path, missing)]

    def expected_check(self, row, path, service=None, source=None, library=None, init=None, jars=None,
                       options=None, kernel=None, last="ready", permissions=None, output_log=None):
        """The whole report of check on a good installation at path, registered
        from there; each block's lines may be replaced."""
        bits = "64-bit (x64)" if self.table.bits == 64 else "32-bit (x86)"
        bin_windows = path.rsplit("\\", 1)[0]
        listed = sorted(JARS + ["kernel.jar_old", "x.jarx"], key=str.upper)
        blocks = [
            ("The program", ["%s, %s" % (path, bits)]),
            ("The service " + row.service_name,
             service or ["installed: demand start, account LocalSystem", "its command line names this program",
                         PRESHUTDOWN_LINE]),
            ("The event source " + row.service_name, source or ["registered for this program"]),
            ("The permissions of the installation", permissions or self.only_trusted(path)),
            ("The VM library", [bin_windows + "\\\\server\\jvm.dll"] + (library or [
                "%s, as this program" % bits, "exports JNI_GetDefaultJavaVMInitArgs and JNI_CreateJavaVM",
                "the loader finds every library it imports",
                "a classic VM (Java 8 or earlier): the jars are put before its own classes (-Xbootclasspath/p:)"])),
            ("The init file " + row.init_file_name, init or init_file_lines(row.name, 1)),
            ("The jars in ..\\lib\\util", jars or [
                ("%d. %s" % (sorted(JARS, key=str.upper).index(name) + 1, name)) if name in JARS else
                "notice: %s is skipped: only names that end in .jar count (the search matched it by its short "
                "name)" % name for name in listed] + ["5 jars go on the boot class path, in the order listed"]),
            ("The options the start hands to the VM", options or [masked(option)
                                                                  for option in self.expected_options(row.name)]),
            ("The kernel class " + row.kernel_class_name,
             kernel or ["..\\lib\\util\\%s (the boot class path) holds it: a start loads it from there" % KERNEL_JAR]),
            ("The output log " + bin_windows.rsplit("\\", 1)[0] + "\\logs\\%s.log" % row.service_name,
             output_log or self.output_log_as_it_stands(path, row.service_name)),
        ]
        text = "\n".join(title + "\n" + "".join("  %s\n" % line for line in lines) for title, lines in blocks)
        return (text + "\n" + last + "\n").replace("\n", "\r\n")

    def output_log_as_it_stands(self, path, service):
        """What check says of a good output log of the installation at path
        (a Windows path of its program): its files' sizes, as they are on disk."""
        logs = self.wine.drive_c(*path.split("\\")[1:-2], "logs")
        if not os.path.isdir(logs):
            return ["its folder is not there yet: a service start makes it"]
        names = [service + ".log"] + ["%s.%d.log" % (service, number) for number in range(1, 6)]
        return ["%s: %d bytes" % (name, os.path.getsize(os.path.join(logs, name))) for name in names
                if os.path.isfile(os.path.join(logs, name))] or ["nothing written yet"]

    def run_check(self, row):
        """check on installations good and broken: the whole report, its exit
        code, and that it changed nothing and created no VM."""
        program, service = row.name, row.service_name
        path, tree = self.lay_out(["halvern", self.name, "check", program.lower()], row)
        bin_windows = path.rsplit("\\", 1)[0]
        self.console(path, ["install"])
        service_key = SERVICES_KEY + "\\" + service
        source_key = EVENT_SOURCES_KEY + "\\" + service
        registered = (self.wine.reg_values(service_key), self.wine.reg_values(source_key))
        bom_init = b"\xef\xbb\xbf-Xmx512m\r\n" + INIT_TEXT % program.encode()
        bom_lines = (["problem: line 1 is ignored: it begins with a byte-order mark (a file saved as UTF-8 with BOM), "
                      "which hides the option -Xmx512m"] + init_file_lines(program, 2))
        bom_problem = "init file line 1 hides an option behind a byte-order mark"
        unasked = ["notice: the start ends before it hands them over (see the VM library); shown as for a classic VM"]
        own, other = ("64-bit (x64)", "32-bit (x86)") if self.table.bits == 64 else ("32-bit (x86)", "64-bit (x64)")
        client_dir = os.path.join(tree.bin_dir, "client")

        def bom():
            with open(os.path.join(tree.bin_dir, row.init_file_name), "wb") as f:
                f.write(bom_init)

        def other_bitness():
            os.remove(tree.jvm)
            shutil.copy(self.other_standin, tree.jvm)

        def client_only():
            os.remove(tree.jvm)
            os.makedirs(client_dir)
            shutil.copy(self.table.standin_jvm, os.path.join(client_dir, "jvm.dll"))

        kernel_jar = os.path.join(tree.jar_dir, KERNEL_JAR)

        def empty_jar_directory():
            for name in os.listdir(tree.jar_dir):
                os.remove(os.path.join(tree.jar_dir, name))

        def no_kernel_class():
            with open(kernel_jar, "wb") as f:
                f.write(jar_bytes("com/halvern/Other.class"))

        def truncated_jar():
            with open(kernel_jar, "r+b") as f:
                f.truncate(os.path.getsize(kernel_jar) // 2)

        not_found = ["problem: no jar or folder on the class paths holds it, so a start fails with: Cannot locate the "
                     "Kernel class"]
        not_found_problem = "no jar or folder holds the kernel class"
        empty_options = ["-Xbootclasspath/p:" if option.startswith("-Xbootclasspath/p:") else masked(option)
                         for option in self.expected_options(program)]

        cases = [
            ("a good installation", [], {}, 0),
            ("a byte-order mark in the init file", [bom], dict(init=bom_lines, last="1 problem: " + bom_problem), 1),
            ("an empty lib\\util", [empty_jar_directory],
             dict(jars=["notice: no jar goes on the boot class path"], options=empty_options, kernel=not_found,
                  permissions=self.only_trusted(path, missing=len(JARS)), last="1 problem: " + not_found_problem), 1),
            ("jars without the kernel class", [no_kernel_class],
             dict(kernel=not_found, last="1 problem: " + not_found_problem), 1),
            ("a truncated jar", [truncated_jar],
             dict(kernel=["problem: ..\\lib\\util\\%s (the boot class path) is not a readable zip: it has no zip "
                          "directory: it is no zip, or it is cut short" % KERNEL_JAR] + not_found,
                  last="2 problems: ..\\lib\\util\\%s is not a readable zip; %s" % (KERNEL_JAR, not_found_problem)), 1),
            ("server\\jvm.dll missing, a client VM beside it", [client_only],
             dict(library=["problem: not found",
                           "notice: %s\\\\client\\jvm.dll is there: a client VM. This program loads only a server "
                           "VM (server\\jvm.dll): install a Java runtime that has one" % bin_windows],
                  options=unasked + [masked(option) for option in self.expected_options(program)],
                  permissions=self.only_trusted(path, missing=1), last="1 problem: server\\jvm.dll is missing"), 1),
        ]
        if self.other_standin is not None:
            cases.append(
                ("a byte-order mark and a jvm.dll of the other bitness", [bom, other_bitness],
                 dict(init=bom_lines, library=[
                     "problem: %s, and this program is %s: install a %s Java runtime there, or use the %s build"
                     % (other, own, own[:6], other[:6]), "exports JNI_GetDefaultJavaVMInitArgs and JNI_CreateJavaVM"],
                      options=unasked + [masked(option) for option in self.expected_options(program)],
                      last="2 problems: server\\jvm.dll is not %s; %s" % (own[:6], bom_problem)), 1))
        else:
            self.results.skip("[%s] %s: check with a jvm.dll of the other bitness" % (self.name, program),
                              "the other bitness's stand-in VM is not built")
        saved_init = open(os.path.join(tree.bin_dir, row.init_file_name), "rb").read()
        saved_jars = {}
        for name in os.listdir(tree.jar_dir):
            with open(os.path.join(tree.jar_dir, name), "rb") as f:
                saved_jars[name] = f.read()
        for name, breakages, blocks, code in cases:
            tree.clear_standin_log()
            shutil.copy(tree.jvm, tree.jvm + ".good")
            try:
                for breakage in breakages:
                    breakage()
                done = self.console(path, ["check"])
            finally:
                shutil.rmtree(client_dir, ignore_errors=True)
                os.replace(tree.jvm + ".good", tree.jvm)
                with open(os.path.join(tree.bin_dir, row.init_file_name), "wb") as f:
                    f.write(saved_init)
                for jar, content in saved_jars.items():
                    with open(os.path.join(tree.jar_dir, jar), "wb") as f:
                        f.write(content)
            self.expect_equal("%s: check on %s: the report and exit code" % (program, name),
                              (done.code, done.text()), (code, self.expected_check(row, path, **blocks)))
            if name.startswith("a byte-order mark and"):
                print("-- sample report (%s):\n%s" % (name, done.text().replace("\r\n", "\n")), flush=True)
            self.expect_equal("%s: check on %s created no VM and logged nothing" % (program, name),
                              (recorded(tree.standin_events(), "CreateJavaVM"), event_entries(done.err.decode("latin-1"))),
                              ([], []))
        self.expect_equal("%s: check changed neither the service nor its event source" % program,
                          (self.wine.reg_values(service_key), self.wine.reg_values(source_key)), registered)

        # A service registered from another folder: the check from a second
        # one names the first.
        second, _ = self.lay_out(["halvern", self.name, "check", "second", program.lower()], row)
        done = self.console(second, ["check"])
        self.expect_equal("%s: check from a second folder while the first is registered" % program,
                          (done.code, done.text()), (1, self.expected_check(row, second, service=[
                              "installed: demand start, account LocalSystem",
                              "problem: its command line names another copy of the program, which the service "
                              "manager starts: %s; to start this one, run uninstall, then install from here" % path,
                              PRESHUTDOWN_LINE],
                              source=["notice: registered for another copy of this program, whose texts Event Viewer "
                                      "shows: %s; install from here moves it here" % path],
                              last="1 problem: the service starts another copy of the program")))
        self.console(path, ["uninstall"])
        self.remove_leftover(service)
        done = self.console(path, ["check"])
        self.expect_equal("%s: check with nothing registered" % program, (done.code, done.text()),
                          (0, self.expected_check(row, path, service=[
                              "notice: not installed: the command install registers this program as the service"],
                              source=["notice: not registered: Event Viewer shows the service's events without their "
                                      "text; install registers it"])))

    def run_source_follows(self, row):
        """An upgrade into a second folder after sc delete: install moves the
        event source there; uninstall once the service is gone again still
        removes it, and says the service is not installed."""
        program, service = row.name, row.service_name
        source_key = EVENT_SOURCES_KEY + "\\" + service
        first, _ = self.lay_out(["halvern", self.name, "first", program.lower()], row)
        second, _ = self.lay_out(["halvern", self.name, "second", program.lower()], row)
        installed = "Service registration successful\r\n"
        done = self.console(first, ["install"])
        self.expect_equal("%s: install from a first folder" % program, (done.code, done.text()), (0, installed))
        self.wine.tool("sc", "delete", service)
        done = self.console(second, ["install"])
        self.expect_equal("%s: install from a second folder after sc delete" % program, (done.code, done.text()),
                          (0, installed))
        self.expect_equal("%s: the event source follows to the second folder" % program,
                          (self.wine.reg_values(source_key) or {}).get("EventMessageFile"), ("REG_EXPAND_SZ", second))
        self.wine.tool("sc", "delete", service)
        done = self.console(second, ["uninstall"])
        self.expect_equal("%s: uninstall after sc delete" % program, (done.code, done.text()),
                          (ERROR_SERVICE_DOES_NOT_EXIST & 0xFF, "Error opening service\r\n"))
        self.expect_equal("%s: uninstall after sc delete removes the event source" % program,
                          self.wine.reg_values(source_key), None)
    def run_libraries_that_are_there(self, row, tree, service, bin_windows):
        """A server\\jvm.dll that is there but does not load, and a runtime with
        only a client VM: the detail says what is there, and the system's text
        has the library in place of its %1."""
        library = bin_windows + "\\\\server\\jvm.dll"
        client_dir = os.path.join(tree.bin_dir, "client")

        def write_jvm(content):
            with open(tree.jvm, "wb") as f:
                f.write(content)

        def client_only():
            os.makedirs(client_dir)
            shutil.copy(self.table.standin_jvm, os.path.join(client_dir, "jvm.dll"))

        missing_import = version_resource_table(self.table.source).get("missingImportJvm")
        not_an_image = ["Tried %s\n" % library, "\nWindows error 193: "]
        cases = [
            ("an empty jvm.dll", lambda: write_jvm(b""), not_an_image),
            ("a text file as jvm.dll", lambda: write_jvm(b"this is no library\r\n"), not_an_image),
            ("a jvm.dll whose library is missing",
             lambda: shutil.copy(missing_import or "(no missingImportJvm in programs.json)", tree.jvm),
             ["\nWindows error 126: ",
              "\n%s is there, but a library it needs is missing: halvern-absent.dll" % library]),
            ("only a client VM", client_only,
             ["\nWindows error 126: ",
              "\n%s\\\\client\\jvm.dll is there: a client VM. This program loads only a server VM "
              "(server\\jvm.dll): install a Java runtime that has one." % bin_windows]),
        ]
        for name, breakage, facts in cases:
            name = "%s: start with %s" % (row.name, name)
            tree.clear_standin_log()
            with tree.without_jvm():
                try:
                    breakage()
                    state, log = self.start_service(service)
                finally:
                    shutil.rmtree(client_dir, ignore_errors=True)
                    with contextlib.suppress(FileNotFoundError):
                        os.remove(tree.jvm)
            self.expect_state("%s fails" % name, state, SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 1)
            entries = event_entries(log)
            self.check("%s says what is there" % name,
                       *failure_entry_facts(entries, service, "Failed to load JVM DLL.", facts))
            # The system's text itself names the library, where it had its %1.
            texts = [m.partition("\nWindows error ")[2].partition("\n")[0] for e in entries for m in e["messages"][1:]]
            self.check("%s shows the system's text with the library, no %%1" % name,
                       len(texts) == 1 and "%1" not in texts[0] and (library in texts[0]) == (facts is not_an_image),
                       repr(texts))

    def run_console_code_page(self, row):
        """The program's path in a folder named in the ANSI code page but not
        in ASCII (C:\\...\\M\u00fcller): on a console (a terminal, which Wine makes
        one) it shows as the console's code page has it; through a pipe it
        stays in the ANSI code page, byte for byte, as ever."""
        home = ["halvern", self.name, "M\u00fcller"]
        path, tree = self.lay_out(home, row)
        prompt = path + "Press <ENTER> to start"
        done = self.console(path, ["run"], stdin=b"\n\n", locale="C.UTF-8")
        self.expect_equal("%s in M\u00fcller: through a pipe the path is in the ANSI code page" % row.name,
                          done.out[:len(prompt)], prompt.encode("cp1252"))
        self.wine.tool("reg", "add", SERVICE_CURRENT_KEY, "/ve", "/t", "REG_DWORD", "/d", UNUSED_PIPE_INDEX, "/f")
        master, slave = pty.openpty()
        shown = b""
        try:
            process = subprocess.Popen([self.loader, path, "run"], stdin=slave, stdout=slave,
                                       stderr=subprocess.DEVNULL, env=dict(self.wine.env, LC_ALL="C.UTF-8"))
        except OSError as error:
            process = None
            shown = str(error).encode()
        os.close(slave)
        deadline = time.monotonic() + COMMAND_TIMEOUT
        keys = [b"to start", b"to stop"]
        while process is not None and time.monotonic() < deadline and process.poll() is None:
            if select.select([master], [], [], 0.5)[0]:
                try:
                    shown += os.read(master, 4096)
                except OSError:
                    break
            # The terminal shows what the console holds, drawn with escapes.
            text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown)
            if keys and keys[0] in text:
                os.write(master, b"\r")
                keys.pop(0)
        if process is not None and process.poll() is None:
            process.kill()
        if process is not None:
            process.wait()
        os.close(master)
        # Blanks are drawn as cursor moves, so they are left out on both sides.
        text = re.sub(rb"\s", b"", re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown))
        self.check("%s in M\u00fcller: on a console the path shows as it is" % row.name,
                   text.startswith(re.sub(r"\s", "", prompt).encode("utf-8")), repr(text[:200]))

    def run_unnamable_folder(self, row):
        """A folder whose name the ANSI code page cannot hold (Cyrillic; a fresh
        prefix's code page is 1252): install refuses with 1113 and registers
        nothing, and a start says why no library can be loaded there. Wine
        reads the program's path from the command line as UTF-8."""
        program, service = row.name, row.service_name
        home = ["halvern", self.name, "\u0421\u0435\u0440\u0432\u0438\u0441", program.lower()]
        path, tree = self.lay_out(home, row)
        ansi_path = path.encode("cp1252", errors="replace").decode("cp1252")
        done = self.console(path, ["install"], locale="C.UTF-8")
        self.expect_equal("%s from a Cyrillic folder: install refuses" % program, (done.code, done.text()),
                          (ERROR_NO_UNICODE_TRANSLATION & 0xFF, "Error registering service\r\n"))
        self.expect_equal("%s from a Cyrillic folder: install says why on standard error" % program,
                          done.err.decode("latin-1").splitlines()[-1:],
                          ["Cannot register %s: its path has characters that the system's code page cannot hold. "
                           "Install the program to a folder whose name uses only characters of the system's code "
                           "page." % ansi_path])
        self.check("%s from a Cyrillic folder: install registers nothing" % program,
                   self.wine.service_state(service) is None
                   and self.wine.reg_values(SERVICES_KEY + "\\" + service) is None
                   and self.wine.reg_values(EVENT_SOURCES_KEY + "\\" + service) is None)
        done = self.console(path, ["run"], stdin=b"\n\n", locale="C.UTF-8")
        entries = event_entries(done.err.decode("latin-1"))
        self.check("%s from a Cyrillic folder: a start says why no library is loaded" % program,
                   *failure_entry_facts(entries, service, "Failed to load JVM DLL.",
                                        ["The program's path C:\\halvern\\",
                                         " has characters that the system's code page cannot hold, so no "
                                         "server\\jvm.dll can be loaded below it: install the program to a folder "
                                         "whose name uses only"]))
        self.check("%s from a Cyrillic folder: the detail names the folder as it is" % program,
                   done.code == 1 and len(entries) == 1 and "?" not in entries[0]["messages"][1], done.describe())
        self.expect_equal("%s from a Cyrillic folder: no library was loaded" % program, tree.standin_events(), [])
        self.remove_leftover(service)

    def run_text_beyond_ascii(self, row):
        """An option and a jar whose names go beyond ASCII, in the ANSI code
        page (1252) as the init file and Windows hold them: a create
        failure's event names both as they are."""
        program, service = row.name, row.service_name
        path, tree = self.lay_out(["halvern", self.name, "ansi", program.lower()], row)
        with open(os.path.join(tree.bin_dir, row.init_file_name), "wb") as f:
            f.write("-Dsite.name=Donn\u00e9es\r\n".encode("cp1252"))
        open(os.path.join(tree.jar_dir, "caf\u00e9.jar"), "wb").close()
        with tree.standin_configured("fail=create\n"):
            done = self.console(path, ["run"], stdin=b"\n\n", locale="C.UTF-8")
        self.check("%s: a create failure names an option and a jar beyond ASCII as they are" % program,
                   *failure_entry_facts(event_entries(done.err.decode("latin-1")), service, "Error creating JVM",
                                        ["\n-Dsite.name=Donn\u00e9es\n", "..\\lib\\util\\caf\u00e9.jar"]))

    def run_error_report_place(self, row):
        """A VM that aborts while the kernel runs, its -XX:ErrorFile in
        another folder: the abort event names the report it wrote there."""
        program, service = row.name, row.service_name
        path, tree = self.lay_out(["halvern", self.name, "crash", program.lower()], row)
        home = path.rsplit("\\bin\\", 1)[0]
        crashes = os.path.join(tree.home, "crashes")
        os.makedirs(crashes)
        with open(os.path.join(tree.bin_dir, row.init_file_name), "wb") as f:
            f.write(("-XX:ErrorFile=%s\\crashes\\vm_%%p_crash.log\r\n" % home).encode())
        with tree.standin_configured("abort-after-start\ncrash-report\n"):
            session = self.console(path, ["run"], stdin=None)
            session.wait_for_output((path + "Press <ENTER> to start\r\n").encode())
            session.send(b"\n")
            exit_code = session.wait_for_exit()
            session.close()
        written = os.listdir(crashes)
        self.check("%s: an abort with -XX:ErrorFile elsewhere: the report is there" % program,
                   exit_code == 1 and len(written) == 1, "exit %r, written %r, err %r" % (exit_code, written,
                                                                                        session.err[-2000:]))
        self.check("%s: an abort with -XX:ErrorFile elsewhere: event 4 names it" % program,
                   *entry_facts(event_entries(session.err.decode("latin-1")), service,
                                (1, 4, "The Java VM aborted",
                                 ["\nIts error report: %s\\crashes\\%s" % (home, "".join(written[:1]))])))

    def run_secrets(self, row):
        """A create failure with secret options, and a VM that prints them all
        back (as -Xlog:arguments does): neither the event nor the console's
        copy of it holds any secret, while the VM got every option whole."""
        program, service = row.name, row.service_name
        path, tree = self.lay_out(["halvern", self.name, "secrets", program.lower()], row)
        options = [option for option, _, _ in SECRET_OPTIONS]
        secrets = [secret for _, secret, _ in SECRET_OPTIONS]
        with open(os.path.join(tree.bin_dir, row.init_file_name), "wb") as f:
            f.write("\r\n".join(options).encode())
        tree.set_standin_conf("fail=create\nsay=jvm_args: %s\n" % " ".join(options))
        masked_detail = ("JNI_CreateJavaVM answered JNI_ERR (-1).\nThe VM printed:\njvm_args: %s\n"
                         "The VM was handed these options:\n-Dapplication.home=..\n-Djava.library.path=..\\lib\n%s\n"
                         % (" ".join(shown for _, _, shown in SECRET_OPTIONS),
                            "\n".join(shown for _, _, shown in SECRET_OPTIONS)))
        self.console(path, ["install"])
        state, log = self.start_service(service)
        self.expect_state("%s with secret options: the start fails" % program, state,
                          SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 1)
        entries = event_entries(log)
        self.check("%s with secret options: the event shows each masked" % program,
                   *failure_entry_facts(entries, service, "Error creating JVM", [masked_detail]))
        shown = [message for entry in entries for message in entry["messages"]]
        self.expect_equal("%s with secret options: no secret in the event" % program,
                          [secret for secret in secrets if any(secret in message for message in shown)], [])
        self.check("%s with secret options: the VM got every option whole" % program,
                   all(option in recorded_options(tree.standin_events()) for option in options),
                   repr(recorded_options(tree.standin_events())))
        # At the console the VM's own words come as it prints them; the
        # failure's copy that follows holds no secret.
        done = self.console(path, ["run"], stdin=b"\n\n")
        said = (done.out + done.err).decode("latin-1")
        copy = said[said.find("Error creating JVM\r\n"):]
        copy = copy[:copy.find("\nabort\r\n") + len("\nabort\r\n")]
        self.check("%s with secret options: the console's copy shows each masked, and no secret" % program,
                   masked_detail.replace("\n", "\r\n") in copy and not any(secret in copy for secret in secrets),
                   repr(copy))
        self.console(path, ["uninstall"])
        self.remove_leftover(service)

    def run_check_options(self, row):
        """check names the options that hand the process to others, from the
        init file and from the environments as Wine's registry holds them (the
        system's, and the service's own REG_MULTI_SZ list); a debugger on a
        port alone listens on every interface only to a classic VM."""
        program, service = row.name, row.service_name
        path, tree = self.lay_out(["halvern", self.name, "check-options", program.lower()], row)
        self.console(path, ["install"])
        environment_key = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
        service_key = SERVICES_KEY + "\\" + service
        jdwp = "-agentlib:jdwp=transport=dt_socket,server=y,address=5005"
        self.wine.tool("reg", "add", environment_key, "/v", "JAVA_TOOL_OPTIONS", "/t", "REG_SZ", "/d",
                       "-Dapi.key=Wine-Key-1 -XX:OnError=notify.cmd", "/f")
        self.wine.tool("reg", "add", service_key, "/v", "Environment", "/t", "REG_MULTI_SZ", "/d",
                       "PATH=C:\\windows\\0_JAVA_OPTIONS=" + jdwp, "/f")
        found = [
            "notice: JAVA_TOOL_OPTIONS is set in the system environment, and the VM reads its options too: "
            "-Dapi.key=**** -XX:OnError=notify.cmd",
            "notice: _JAVA_OPTIONS is set in the service's own environment, and the VM reads its options too: " + jdwp,
            "notice: -XX:OnError=notify.cmd: its commands run as LocalSystem when the VM fails"]
        problem = ("problem: %s listens for a debugger on every network interface (a Java 8 or earlier VM takes a "
                   "port alone so): anyone who can reach it can run code as LocalSystem; let it listen on 127.0.0.1 "
                   "only, or remove it" % jdwp)
        try:
            for conf, expected, last in [(None, found + [problem], "1 problem: a debugger agent listens beyond this "
                                                                   "machine"),
                                         ("vm=modular\n", found, "ready")]:
                tree.set_standin_conf(conf)
                done = self.console(path, ["check"])
                report = done.text().replace("\r\n", "\n")
                block = report.partition("The options the start hands to the VM\n")[2].partition("\n\n")[0]
                findings = [line[2:] for line in block.splitlines() if line.startswith(("  notice: ", "  problem: "))]
                self.expect_equal("%s: check names what hands the process to others (%s)" %
                                  (program, "modular VM" if conf else "classic VM"),
                                  (findings, report.rstrip("\n").rpartition("\n")[2]), (expected, last))
        finally:
            tree.set_standin_conf(None)
            self.wine.tool("reg", "delete", environment_key, "/v", "JAVA_TOOL_OPTIONS", "/f")
            self.console(path, ["uninstall"])
            self.remove_leftover(service)

    @staticmethod
    def usage(row, path):
        return "\r\n%sUsage:\r\n\t%s [install|uninstall]\r\n" % (row.banner_line.replace("\n", "\r\n"), path)

    def run_permissions(self, row):
        """An installation where Everyone may write the init file and lib\\util
        (chmod o+w, which Wine shows as Everyone's write): check names both,
        install says so in one more line, a start warns in event 5 and runs;
        with the write taken away, none of it. A jvm.dll others may write is
        read from its headers only."""
        program, service = row.name, row.service_name
        path, tree = self.lay_out(["halvern", self.name, "permissions", program.lower()], row)
        bin_windows = path.rsplit("\\", 1)[0]
        init_windows = bin_windows + "\\" + row.init_file_name
        util_windows = bin_windows.rsplit("\\", 1)[0] + "\\lib\\util"
        writable = [os.path.join(tree.bin_dir, row.init_file_name), tree.jar_dir]
        judged = self.parts_judged(path)
        consequence = ": any of them can run code as LocalSystem"
        not_installed = ["notice: not installed: the command install registers this program as the service"]
        no_source = ["notice: not registered: Event Viewer shows the service's events without their text; install "
                     "registers it"]

        def others_may_write(paths, allowed):
            for changed in paths:
                mode = os.stat(changed).st_mode
                os.chmod(changed, mode | stat.S_IWOTH if allowed else mode & ~stat.S_IWOTH)

        def wine_noise(line):
            return re.match(r"^[0-9a-f]+:(fixme|err|warn|trace):", line) is not None

        others_may_write(writable, True)
        done = self.console(path, ["check"])
        self.expect_equal("%s: check when Everyone may write the init file and lib\\util" % program,
                          (done.code, done.text()), (1, self.expected_check(
                              row, path, service=not_installed, source=no_source, permissions=[
                                  "problem: Everyone can modify %s%s" % (init_windows, consequence),
                                  "problem: Everyone can modify %s%s" % (util_windows, consequence),
                                  "others can change 2 of the %d files and folders a start reads or runs; only "
                                  "SYSTEM, the administrators and the service itself should be able to" % judged],
                              last="2 problems: others can change the init file; others can change ..\\lib\\util")))
        done = self.console(path, ["install"])
        said = [line for line in done.err.decode("latin-1").splitlines() if not wine_noise(line)]
        self.expect_equal("%s: install names what others can change in one more line" % program,
                          (done.code, done.text(), said),
                          (0, "Service registration successful\r\n",
                           ["Warning: others can change 2 files and folders the service reads or runs, the first "
                            "%s; %s check names them all" % (init_windows, program)]))
        warning = (2, 5, "Others can change what the service runs",
                   ["Everyone can modify %s%s\nEveryone can modify %s%s\nThe start goes on. "
                    % (init_windows, consequence, util_windows, consequence)])
        tree.clear_standin_log()
        state, log = self.start_service(service)
        self.expect_state("%s: a start others could have changed runs" % program, state, SERVICE_RUNNING, 0, 0)
        self.check("%s: a start others could have changed warns in event 5" % program,
                   *entry_facts(event_entries(log), service, warning))
        self.stop_service(service)
        done = self.console(path, ["run"], b"\n\n")
        self.check("%s: a console run shows the warning on standard error and runs" % program,
                   done.code == 0 and warning[2] + "\r\n" + warning[3][0].replace("\n", "\r\n") in
                   done.err.decode("latin-1"), done.describe())

        others_may_write(writable, False)
        done = self.console(path, ["check"])
        self.expect_equal("%s: check once the write is taken away: ready" % program, (done.code, done.text()),
                          (0, self.expected_check(row, path)))
        state, log = self.start_service(service)
        self.expect_state("%s: the start once the write is taken away" % program, state, SERVICE_RUNNING, 0, 0)
        self.expect_equal("%s: ... writes no event" % program, event_entries(log), [])
        self.stop_service(service)

        others_may_write([tree.jvm], True)
        tree.clear_standin_log()
        done = self.console(path, ["check"])
        bits = "64-bit (x64)" if self.table.bits == 64 else "32-bit (x86)"
        self.expect_equal("%s: check does not load a jvm.dll others may write" % program, (done.code, done.text()),
                          (1, self.expected_check(row, path, permissions=[
                              "problem: Everyone can modify %s\\server\\jvm.dll%s" % (bin_windows, consequence),
                              "others can change 1 of the %d files and folders a start reads or runs; only SYSTEM, "
                              "the administrators and the service itself should be able to" % judged],
                              library=["%s, as this program" % bits,
                                       "exports JNI_GetDefaultJavaVMInitArgs and JNI_CreateJavaVM",
                                       "the loader finds every library it imports",
                                       "notice: not loaded, so not asked whether it is a classic or a modular VM: "
                                       "others can change it or a folder on its way (see the permissions of the "
                                       "installation), and loading it would run their code as you"],
                              options=["notice: the VM library was not asked its generation (see the VM library); "
                                       "shown as for a classic VM"] + [masked(option) for option in
                                                                       self.expected_options(program)],
                              last="1 problem: others can change server\\jvm.dll")))
        self.expect_equal("%s: ... nor asks it anything" % program, tree.standin_events(), [])
        others_may_write([tree.jvm], False)
        self.console(path, ["uninstall"])
        self.remove_leftover(service)

    def run_modular(self, row):
        """A console run on a modular VM (one that knows JNI 9): the jars are
        appended to the boot class path instead of prepended, the rest of the
        options unchanged."""
        program = row.name
        path, tree = self.lay_out(["halvern", self.name, "modular", program.lower()], row)
        tree.set_standin_conf("vm=modular\n")
        done = self.console(path, ["run"], stdin=b"\n\n")
        self.expect_equal("%s on a modular VM: the VM's options" % program,
                          recorded_options(tree.standin_events()), self.expected_options(program, modular=True))
        self.check("%s on a modular VM: the kernel started and stopped" % program,
                   [c[0] for c in kernel_calls(tree.standin_events())] == ["start", "stop"], done.describe())

    def run_init_file_utf16(self, row):
        """An init file saved as UTF-16, with and without its byte-order mark:
        check names it a problem and lists its lines as they would read; a
        service start runs without its options and writes one warning, event 6."""
        program, service = row.name, row.service_name
        path, tree = self.lay_out(["halvern", self.name, "utf16", program.lower()], row)
        self.console(path, ["install"])
        text = (INIT_TEXT % program.encode()).decode()
        count = text.count("\n") + (0 if text.endswith("\n") else 1)
        would_be = ["line %d would be: %s" % (number, masked(line.rstrip(" \t")))
                    for number, line in enumerate(text.split("\r\n"), 1) if line.strip()]
        init_options = [option % program if "%s" in option else option for option in INIT_OPTIONS]
        options = [option for option in self.expected_options(program) if option not in init_options]
        init_file = path.rsplit("\\", 1)[0] + "\\" + row.init_file_name
        warning = (2, 6, "The init file is not read as it is written",
                   [init_file + "\nsaved as UTF-16: the start reads none of its %d lines; save it as ANSI" % count])
        for name, content in [("with its byte-order mark", b"\xff\xfe" + text.encode("utf-16-le")),
                              ("without one", text.encode("utf-16-le"))]:
            with open(os.path.join(tree.bin_dir, row.init_file_name), "wb") as f:
                f.write(content)
            done = self.console(path, ["check"])
            self.expect_equal("%s: check on an init file saved as UTF-16 %s" % (program, name),
                              (done.code, done.text()),
                              (1, self.expected_check(row, path, init=[
                                  "problem: %s is saved as UTF-16: a start reads none of its %d lines; save it as "
                                  "ANSI, e.g. `Set-Content -Encoding Default`" % (row.init_file_name, count)]
                                  + would_be + ["0 options from it"],
                                  options=[masked(option) for option in options],
                                  last="1 problem: the init file is saved as UTF-16")))
            tree.clear_standin_log()
            state, log = self.start_service(service)
            self.expect_state("%s: a start on an init file saved as UTF-16 %s runs" % (program, name), state,
                              SERVICE_RUNNING, 0, 0)
            self.expect_equal("%s: ... with none of its options" % program, recorded_options(tree.standin_events()),
                              options)
            self.check("%s: ... and one warning, event 6" % program, *entry_facts(event_entries(log), service, warning))
            state, _ = self.stop_service(service)
            self.expect_state("%s: ... and stops" % program, state, SERVICE_STOPPED, 0, 0)
        self.console(path, ["uninstall"])
        self.remove_leftover(service)

    def run_signed(self):
        """The signed copies of this leg's programs (--signed): signed, and
        still the same programs: usage, version resource, manifest."""
        for directory in self.signed_dirs:
            for row in self.table.programs:
                signed = os.path.join(directory, os.path.basename(row.path))
                facts = pe_facts(signed) if os.path.isfile(signed) else None
                if facts is None or facts[0] != self.table.bits:
                    continue
                self.signed_checked.add(directory)
                what = "signed %s (%s)" % (row.name, os.path.relpath(directory))
                self.check("%s: carries a signature" % what, facts[1] > 0, "no certificate table")
                home = ["halvern", self.name, "signed", row.name.lower()]
                tree = halvern_install.lay_out(self.wine.drive_c(*home), signed, replace=True)
                path = "C:\\" + "\\".join(home) + "\\bin\\" + os.path.basename(tree.program)
                done = self.console(path, [])
                self.expect_equal("%s: usage" % what, (done.code, done.text()), (0, self.usage(row, path)))
                self.check_resources(what, row, path)

    def check_console_kernel(self, program, name, tree, err):
        calls = kernel_calls(tree.standin_events())
        ok = (len(calls) == 2 and calls[0][0] == "start" and calls[1][0] == "stop"
              and calls[0][1] == calls[1][1] and calls[0][2] == calls[1][2] == "ref=valid")
        self.check("%s: %s starts and stops the kernel on one thread" % (program, name), ok,
                   "kernel calls %r" % calls)
        self.expect_equal("%s: %s logs nothing" % (program, name), event_entries(err.decode("latin-1")), [])

    def plant_program(self):
        """C:\\Program.exe, which records each run in C:\\planted-ran.txt.
        Returns None, or why it could not be planted."""
        if self.table.planted is None:
            return "%s names no planted program" % self.table.source
        try:
            shutil.copy(self.table.planted, self.wine.drive_c("Program.exe"))
        except OSError as error:
            return "copying %s: %s" % (self.table.planted, error)
        return None

    def planted_ran(self):
        try:
            with open(self.wine.drive_c("planted-ran.txt"), "rb") as record:
                return record.read().decode("latin-1")
        except FileNotFoundError:
            return None

    def forget_planted_runs(self):
        """So that one program's fault does not show up again at the next."""
        if os.path.exists(self.wine.drive_c("planted-ran.txt")):
            os.remove(self.wine.drive_c("planted-ran.txt"))

    def run_blanks(self):
        """Installations under C:\\Program Files\\Halvern <Program>\\bin: the
        service manager must start the program itself, never C:\\Program.exe."""
        problem = self.plant_program()
        if not self.check("C:\\Program.exe planted", problem is None, problem or ""):
            return
        # The bait is live: an unquoted path with blanks does start it here.
        bait_path, _ = self.lay_out(["Program Files", "Halvern Bait"], self.table.programs[0])
        self.wine.tool("sc", "create", "BaitSvc", "binPath=", bait_path)
        self.wine.tool("sc", "start", "BaitSvc")
        deadline = time.monotonic() + STATE_TIMEOUT
        while self.planted_ran() is None and time.monotonic() < deadline:
            time.sleep(0.2)
        self.expect_equal("an unquoted path with blanks starts C:\\Program.exe", self.planted_ran(),
                          bait_path + "\r\n")
        self.remove_leftover("BaitSvc")
        self.forget_planted_runs()

        for row in self.table.programs:
            program, service = row.name, row.service_name
            path, tree = self.lay_out(["Program Files", "Halvern " + program], row)
            done = self.console(path, ["install"])
            self.expect_equal("%s under blanks: install" % program, (done.code, done.text()),
                              (0, "Service registration successful\r\n"))
            registered = self.wine.reg_values(SERVICES_KEY + "\\" + service) or {}
            self.expect_equal("%s under blanks: the path is registered quoted" % program,
                              registered.get("ImagePath"), ("REG_SZ", '"%s"' % path))
            state, _ = self.start_service(service)
            self.expect_state("%s under blanks: sc start runs the service" % program, state,
                              SERVICE_RUNNING, 0, 0)
            events = tree.standin_events()
            self.expect_equal("%s under blanks: the program itself started the kernel" % program,
                              [c[0] for c in kernel_calls(events)], ["start"])
            state, _ = self.stop_service(service)
            self.expect_state("%s under blanks: sc stop stops the service" % program, state,
                              SERVICE_STOPPED, 0, 0)
            done = self.console(path, ["uninstall"])
            self.expect_equal("%s under blanks: uninstall" % program, (done.code, done.text()),
                              (0, "Service unregistration successful\r\n"))
            self.check("%s under blanks: uninstall removes the stopped service" % program,
                       self.wine.service_state(service) is None
                       and self.wine.reg_values(SERVICES_KEY + "\\" + service) is None)
            self.remove_leftover(service)
            self.expect_equal("%s under blanks: C:\\Program.exe never ran" % program, self.planted_ran(), None)
            self.forget_planted_runs()

    def run_beside_service(self, row):
        """A console run while the service runs this very program: refused
        with 1056 and one line, before any VM; beside a service of another
        copy, and with the service stopped, the run goes on as ever."""
        program, service = row.name, row.service_name
        path, tree = self.lay_out(["halvern", self.name, "beside", program.lower()], row)
        other_path, other_tree = self.lay_out(["halvern", self.name, "beside", "other"], row)
        start_prompt = (path + "Press <ENTER> to start\r\n").encode()
        stop_prompt = b"Running. Press <ENTER> to stop\r\n"
        self.console(path, ["install"])
        state, _ = self.start_service(service)
        self.expect_state("%s beside its service: sc start" % program, state, SERVICE_RUNNING, 0, 0)
        tree.clear_standin_log()
        done = self.console(path, ["run"], b"\n\n")
        refusal = "%s is running as a service: stop it first (sc stop %s)\r\n" % (service, service)
        self.expect_equal("%s: run beside its running service: exit code, nothing on stdout, one line" % program,
                          (done.code, done.out, done.err.decode("latin-1")),
                          (ERROR_SERVICE_ALREADY_RUNNING & 0xFF, b"", refusal))
        self.expect_equal("%s: run beside its running service: no VM created" % program,
                          recorded(tree.standin_events(), "CreateJavaVM"), [])
        self.wine.tool("reg", "add", SERVICE_CURRENT_KEY, "/ve", "/t", "REG_DWORD", "/d", UNUSED_PIPE_INDEX, "/f")
        done = self.wine.tool("cmd", "/c", path + " run <nul >nul 2>nul & echo %ERRORLEVEL%")
        self.expect_equal("%s: run beside its running service exits 1056 for a Windows caller" % program,
                          done.text().strip(), str(ERROR_SERVICE_ALREADY_RUNNING))
        other_start_prompt = (other_path + "Press <ENTER> to start\r\n").encode()
        done = self.console(other_path, ["run"], b"\n\n")
        self.expect_equal("%s: run of another copy beside the service" % program, (done.code, done.out),
                          (0, other_start_prompt + stop_prompt))
        self.check_console_kernel(program, "run of another copy beside the service", other_tree, done.err)
        state, _ = self.stop_service(service)
        self.expect_state("%s beside its service: sc stop" % program, state, SERVICE_STOPPED, 0, 0)
        tree.clear_standin_log()
        done = self.console(path, ["run"], b"\n\n")
        self.expect_equal("%s: run with its service stopped" % program, (done.code, done.out),
                          (0, start_prompt + stop_prompt))
        self.check_console_kernel(program, "run with its service stopped", tree, done.err)
        self.console(path, ["uninstall"])
        self.remove_leftover(service)

    def start_wait_loop(self, service):
        """Microsoft's documented start-wait loop over sc query: poll every
        tenth of the wait hint (1 to 10 s), and give up when the check point
        has not moved within the wait hint. Returns the states seen, as
        (state, check point, wait hint), the last one included."""
        state = self.wine.service_state(service) or {}
        seen = [(state.get("STATE"), state.get("CHECKPOINT"), state.get("WAIT_HINT"))]
        last_move, old_check_point = time.monotonic(), state.get("CHECKPOINT", 0)
        while state.get("STATE") == SERVICE_START_PENDING:
            time.sleep(min(max(state.get("WAIT_HINT", 0) / 10, 1000), 10000) / 1000)
            state = self.wine.service_state(service) or {}
            seen.append((state.get("STATE"), state.get("CHECKPOINT"), state.get("WAIT_HINT")))
            if state.get("CHECKPOINT", 0) > old_check_point:
                last_move, old_check_point = time.monotonic(), state.get("CHECKPOINT", 0)
            elif time.monotonic() - last_move > state.get("WAIT_HINT", 0) / 1000:
                break  # no progress within the wait hint: the loop's caller reports a failure
        return seen

    def run_slow_kernel(self, row):
        """A kernel whose start takes 12 s and whose stop 20 s: while it
        starts, the service accepts no control, shows a rising check point
        and a wait hint of 30 s, so a stop is refused and a client that
        follows the documented start-wait loop sees it running; sc stop
        returns at once with stop pending, the check point rises, and stopped
        follows the kernel's stop. A quick stop is stopped at once."""
        program, service = row.name, row.service_name
        name = "%s with a slow kernel" % program
        path, tree = self.lay_out(["halvern", self.name, "slow", program.lower()], row)
        self.console(path, ["install"])
        tree.set_standin_conf("sleep-in-start=12000\nsleep-in-stop=20000\n")
        self.wine.tool("sc", "start", service)
        controls = run([self.loader, self.resource_table["reader"] or "(none)", "--controls", service], self.wine.env)
        stop = self.wine.tool("sc", "stop", service)
        after_stop = (self.wine.service_state(service) or {}).get("STATE")
        seen = self.start_wait_loop(service)
        pending = [s for s in seen if s[0] == SERVICE_START_PENDING]
        self.expect_equal("%s: start pending accepts no control" % name, controls.text().split(),
                          ["State=%d" % SERVICE_START_PENDING, "ControlsAccepted=0x0"])
        self.check("%s: sc stop during the start is refused" % name,
                   stop.code != 0 and after_stop == SERVICE_START_PENDING, "%s, then state %r" % (stop.describe(), after_stop))
        self.check("%s: start pending with a wait hint of 30 s and a rising check point" % name,
                   pending and all(s[2] == 30000 for s in pending) and pending[0][1] >= 1
                   and pending[-1][1] > pending[0][1], "seen %r" % (seen,))
        self.expect_equal("%s: the documented start-wait loop sees it running" % name, seen[-1][0], SERVICE_RUNNING)
        self.expect_equal("%s: the start completed, and no stop ran beside it" % name,
                          [c[0] for c in kernel_calls(tree.standin_events())], ["start"])

        began = time.monotonic()
        stop = self.wine.tool("sc", "stop", service)
        returned = time.monotonic() - began
        state = self.wine.service_state(service) or {}
        check_points = []
        while state.get("STATE") == SERVICE_STOP_PENDING and time.monotonic() - began < STATE_TIMEOUT:
            check_points.append(state.get("CHECKPOINT"))
            time.sleep(1)
            state = self.wine.service_state(service) or {}
        stopped_after = time.monotonic() - began
        print("-- %s: start pending as the start-wait loop saw it (state, check point, wait hint): %r; check points "
              "while stop pending: %r; sc stop returned after %.1f s, stopped after %.1f s"
              % (name, seen, check_points, returned, stopped_after), flush=True)
        self.check("%s: sc stop returns within 5 s, showing stop pending" % name,
                   returned < 5 and "STOP_PENDING" in stop.text(), "%.1f s: %s" % (returned, stop.describe()))
        self.check("%s: the check point rises while the kernel stops" % name,
                   len(set(check_points)) > 1 and check_points == sorted(check_points), "seen %r" % check_points)
        self.check("%s: stopped, once the kernel's stop returned" % name,
                   state.get("STATE") == SERVICE_STOPPED and stopped_after >= 20, "%.1f s: %r" % (stopped_after, state))

        tree.set_standin_conf(None)
        self.start_service(service)
        stop = self.wine.tool("sc", "stop", service)
        self.check("%s: a quick stop is stopped at once" % program, " 1  STOPPED" in stop.text(), stop.describe())
        self.console(path, ["uninstall"])
        self.remove_leftover(service)

    def run_api_set(self, row):
        """A jvm.dll that imports the API set api-ms-win-crt-runtime-l1-1-0.dll,
        as every Java runtime built with Visual C++ 2015 or later does: no file
        has that name, the loader maps it. check asks the loader, loads the
        library and calls the installation complete; a start runs."""
        path, tree = self.lay_out(["halvern", self.name, "api-set", row.name.lower()], row)
        shutil.copy(self.resource_table.get("ucrtImportJvm") or "(no ucrtImportJvm in programs.json)", tree.jvm)
        done = self.console(path, ["check"])
        self.expect_equal("%s: check on a jvm.dll that imports an API set: the report and exit code" % row.name,
                          (done.code, done.text()), (0, self.expected_check(row, path, service=[
                              "notice: not installed: the command install registers this program as the service"],
                              source=["notice: not registered: Event Viewer shows the service's events without "
                                      "their text; install registers it"])))
        self.console(path, ["install"])
        state, _ = self.start_service(row.service_name)
        self.expect_state("%s: a start with a jvm.dll that imports an API set runs" % row.name, state,
                          SERVICE_RUNNING, 0, 0)
        self.stop_service(row.service_name)
        self.console(path, ["uninstall"])
        self.remove_leftover(row.service_name)

    def run_service_search(self, row):
        """A jvm.dll whose import only this console finds, through WINEPATH or
        in its current folder: check names where it lies, as a problem, and
        the service's start fails as check said."""
        program, service = row.name, row.service_name
        home = ["halvern", self.name, "search"]
        path, tree = self.lay_out(home + [program.lower()], row)
        shutil.copy(self.resource_table.get("absentImportJvm") or "(no absentImportJvm in programs.json)", tree.jvm)
        folders = {"user path": "C:\\" + "\\".join(home + ["user path"]), "here": "C:\\" + "\\".join(home + ["here"])}
        for folder in folders:
            os.makedirs(self.wine.drive_c(*home, folder), exist_ok=True)
            shutil.copy(self.resource_table.get("absentLibrary") or "(no absentLibrary in programs.json)",
                        self.wine.drive_c(*home, folder))
        self.console(path, ["install"])
        unasked = ["notice: the start ends before it hands them over (see the VM library); shown as for a classic VM"]
        bits = "64-bit (x64)" if self.table.bits == 64 else "32-bit (x86)"
        cases = [("through WINEPATH", dict(more_env={"WINEPATH": folders["user path"]}),
                  "%s, which is on your PATH but not the service's" % folders["user path"]),
                 ("in the current folder", dict(cwd=self.wine.drive_c(*home, "here")),
                  "%s, which is your current folder but not the service's" % folders["here"])]
        for name, how, where in cases:
            done = self.console(path, ["check"], **how)
            self.expect_equal("%s: check on an import found only %s" % (program, name), (done.code, done.text()),
                              (1, self.expected_check(row, path, library=[
                                  "%s, as this program" % bits,
                                  "exports JNI_GetDefaultJavaVMInitArgs and JNI_CreateJavaVM",
                                  "problem: it needs halvern-absent.dll, found only in " + where],
                                  options=unasked + [masked(option) for option in self.expected_options(program)],
                                  last="1 problem: server\\jvm.dll needs halvern-absent.dll, which is missing")))
        state, log = self.start_service(service)
        self.expect_state("%s: the start with an import the service does not find fails" % program, state,
                          SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 1)
        library = path.rsplit("\\", 1)[0] + "\\\\server\\jvm.dll"
        self.check("%s: the start's event names the import check named" % program,
                   *failure_entry_facts(event_entries(log), service, "Failed to load JVM DLL.", [
                       "\nWindows error 126: ", "\n%s is there, but a library it needs is missing: halvern-absent.dll"
                       % library]))
        self.console(path, ["uninstall"])
        self.remove_leftover(service)

    # The output log -------------------------------------------------------

    def output_log_runs(self, tree, service, conf, until, stop=True):
        """One service run with the stand-in configured so: started, left until
        until(tree) holds (or 60 s), then stopped if asked and still running.
        Returns (state, Wine's debug output of the run)."""
        tree.clear_standin_log()
        with tree.standin_configured(conf):
            offset = self.wine.log_size()
            self.wine.tool("sc", "start", service)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not until(tree):
                time.sleep(0.2)
            state = self.wine.wait_settled(service)
            if stop and state is not None and state.get("STATE") == SERVICE_RUNNING:
                self.wine.tool("sc", "stop", service)
                state = self.wine.wait_settled(service)
            time.sleep(0.5)
            return self.wine.service_state(service), self.wine.log_since(offset)

    @staticmethod
    def log_lines(logs, name):
        try:
            with open(os.path.join(logs, name), "rb") as f:
                return f.read().decode("latin-1").replace("\r\n", "\n").split("\n")[:-1]
        except FileNotFoundError:
            return None

    def run_output_log(self, row):
        """As a service, what the kernel and the VM print, each way, is in
        logs\\<service>.log in order between the host's start and end lines,
        up to the last line before an exit or an abort, and the abort's
        banner is in its event; 25 MiB roll over to exactly the newest files;
        a logs that is a file, and one others can write, give event 7 and a
        clean start; a console run prints on its console and writes no log."""
        program, service = row.name, row.service_name
        name = "%s's output log" % program
        path, tree = self.lay_out(["halvern", self.name, "outputlog", program.lower()], row)
        logs = os.path.join(os.path.dirname(tree.bin_dir), "logs")
        logs_windows = path.rsplit("\\", 2)[0] + "\\logs"
        shutil.rmtree(logs, ignore_errors=True)
        self.console(path, ["install"])
        host = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d %s %s \(process \d+\): (.*)$"
                          % (program, re.escape(self.resource_table["version"] or "")))

        def run_shown(lines):
            """The lines with the host's own reduced to '== what'."""
            return [("== " + host.match(line).group(1)) if host.match(line) else line for line in lines or []]

        def printed(tree):
            return "java: last line" in (self.log_lines(logs, service + ".log") or [])

        rounds = [way + ": " + what for what in ["start", "line 1", "line 2"] for way in ("java", "crt", "vm")]
        for case, conf, stop, end, last in [
                ("a stop", "print=2\n", True, "== stopped", "java: last line"),
                ("an exit", "print=2\nexit-after-start=7\n", False, "== the VM exited with code 7", "java: last line"),
                ("an abort", "print=2\nabort-after-start\n", False, "== the VM aborted",
                 "# A fatal error has been detected by the stand-in VM")]:
            before = len(self.log_lines(logs, service + ".log") or [])
            state, log = self.output_log_runs(tree, service, conf, printed, stop)
            lines = run_shown((self.log_lines(logs, service + ".log") or [])[before:])
            expected = ["== started"] + rounds + ["java: last line"] + (
                [last] if last != "java: last line" else []) + [end]
            self.expect_equal("%s: after %s, each kind of output in order between the start and end lines" %
                              (name, case), lines, expected)
            if case == "an exit":
                self.check("%s: the exit event names the log" % name, *entry_facts(event_entries(log), service, (
                    1, 4, "The Java VM ended the process",
                    ["What it printed last:\n", "vm: line 2\njava: last line\nThe output log: %s\\%s.log" %
                     (logs_windows, service)])))
            if case == "an abort":
                self.check("%s: the abort event shows the banner" % name, *entry_facts(event_entries(log), service, (
                    1, 4, "The Java VM aborted",
                    ["What it printed last:\n", "java: last line\n# A fatal error has been detected by the stand-in "
                     "VM\n"])))
                self.wine.tool("sc", "stop", service)
                self.wine.wait_settled(service)

        # 25 MiB in lines of 100 bytes: exactly the newest files, none past
        # 10 MiB, each ending at a line end, no line lost or doubled.
        shutil.rmtree(logs, ignore_errors=True)
        count = 25 * 1024 * 1024 // 100
        began = time.monotonic()
        state, log = self.output_log_runs(tree, service, "print=%d\nprint-via=java\nprint-width=100\n" % count,
                                          printed)
        took = time.monotonic() - began
        files = sorted(os.listdir(logs))
        sizes = {f: os.path.getsize(os.path.join(logs, f)) for f in files}
        print("-- %s: 25 MiB through the log in %.1f s: %r" % (name, took, sizes), flush=True)
        self.expect_equal("%s: 25 MiB roll over to exactly the newest files" % name, files,
                          sorted(["%s.log" % service, "%s.1.log" % service, "%s.2.log" % service]))
        self.check("%s: none past 10 MiB" % name, all(size <= 10 * 1024 * 1024 for size in sizes.values()),
                   repr(sizes))
        whole = []
        for f in ["%s.2.log" % service, "%s.1.log" % service, "%s.log" % service]:
            with open(os.path.join(logs, f), "rb") as opened:
                content = opened.read()
            self.check("%s: %s ends at a line end" % (name, f), content.endswith(b"\n"), repr(content[-80:]))
            whole += self.log_lines(logs, f)
        numbered = [line for line in run_shown(whole) if line.startswith("java: line ")]
        self.check("%s: no line lost or doubled at a roll" % name,
                   [line.split(".")[0] for line in numbered] == ["java: line %d" % i for i in range(1, count + 1)]
                   and all(len(line) == 99 for line in numbered), "%d lines" % len(numbered))

        # A logs that is a file: event 7, and the start goes on.
        shutil.rmtree(logs, ignore_errors=True)
        with open(logs, "wb") as f:
            f.write(b"not a folder")
        state, log = self.output_log_runs(tree, service, "", lambda tree: True, stop=False)
        self.expect_state("%s: a logs that is a file: the service runs" % name, state, SERVICE_RUNNING, 0, 0)
        self.check("%s: ... and event 7 says why" % name, *entry_facts(event_entries(log), service, (
            2, 7, "The output log cannot be written",
            ["%s is a file, not a folder.\nThe service starts without it: what the kernel and the VM print is not "
             "kept." % logs_windows])))
        self.stop_service(service)
        done = self.console(path, ["check"])
        self.expect_equal("%s: check names a logs that is a file" % name, (done.code, done.text()), (
            1, self.expected_check(row, path, output_log=[
                "problem: %s is a file, not a folder: a service start keeps no output log, and says so in event 7"
                % logs_windows], last="1 problem: the output log cannot be written")))
        os.remove(logs)

        # A logs folder that others can write: event 7, nothing written there.
        os.makedirs(logs)
        os.chmod(logs, 0o777)
        state, log = self.output_log_runs(tree, service, "print=1\n", lambda tree: True, stop=False)
        self.expect_state("%s: a logs folder others can write: the service runs" % name, state, SERVICE_RUNNING, 0, 0)
        self.check("%s: ... event 7 says why" % name, *entry_facts(event_entries(log), service, (
            2, 7, "The output log cannot be written",
            ["Everyone can change %s: any of them could plant a link there that leads the service to overwrite any "
             "file as LocalSystem, so nothing is written there.\n" % logs_windows])))
        self.stop_service(service)
        self.expect_equal("%s: ... and nothing is written there" % name, os.listdir(logs), [])
        shutil.rmtree(logs)

        # A console run keeps its console and writes no log.
        with tree.standin_configured("print=1\n"):
            session = self.console(path, ["run"], stdin=None)
            session.wait_for_output((path + "Press <ENTER> to start\r\n").encode())
            session.send(b"\n")
            session.wait_for_output(b"java: last line\n")
            session.send(b"\n")
            exit_code = session.wait_for_exit()
            session.close()
        shown = (session.out + session.err).replace(b"\r\n", b"\n")
        self.check("%s: a console run prints on its console" % name,
                   exit_code == 0 and all(line.encode() + b"\n" in shown for line in ["java: start", "crt: start",
                                                                                      "vm: start", "java: last line"]),
                   "exit %r, out %r, err %r" % (exit_code, session.out, session.err))
        self.check("%s: ... and writes no log" % name, not os.path.exists(logs), repr(os.listdir(os.path.dirname(logs))))
        self.console(path, ["uninstall"])
        self.remove_leftover(service)

    def run_programs(self):
        for row in self.table.programs:
            self.run_program(row)
            self.run_source_follows(row)
            self.run_unnamable_folder(row)

    def run(self, only=()):
        """Every case; with `only`, just the cases of those names (a developer's quick loop)."""
        first = self.table.programs[0]
        cases = [("programs", self.run_programs),
                 ("check", lambda: self.run_check(first)),
                 ("modular", lambda: self.run_modular(first)),
                 ("permissions", lambda: self.run_permissions(first)),
                 ("console_code_page", lambda: self.run_console_code_page(first)),
                 ("init_file_utf16", lambda: self.run_init_file_utf16(first)),
                 ("text_beyond_ascii", lambda: self.run_text_beyond_ascii(first)),
                 ("error_report_place", lambda: self.run_error_report_place(first)),
                 ("signed", self.run_signed),
                 ("blanks", self.run_blanks),
                 ("slow_kernel", lambda: self.run_slow_kernel(first)),
                 ("api_set", lambda: self.run_api_set(first)),
                 ("service_search", lambda: self.run_service_search(first)),
                 ("secrets", lambda: self.run_secrets(first)),
                 ("check_options", lambda: self.run_check_options(first)),
                 ("beside_service", lambda: self.run_beside_service(first)),
                 ("output_log", lambda: self.run_output_log(first))]
        for name, case in cases:
            if not only or name in only:
                case()


# --- The legs ----------------------------------------------------------------

def load_leg(programs_json):
    """(name, table, None) for a Windows build's table, or (name, None, why not)."""
    name = os.path.basename(os.path.dirname(os.path.realpath(programs_json)))
    try:
        table = halvern_install.load_programs(programs_json)
    except halvern_install.ProgramTableError as error:
        return name, None, str(error)
    name = "win%d" % table.bits
    if table.system != "Windows":
        return name, None, "%s: a %s build, not a Windows one" % (programs_json, table.system)
    missing = table.missing_files()
    if missing:
        return name, None, "%s names files not built: %s" % (programs_json, ", ".join(missing))
    return name, table, None


def why_no_32bit(wine):
    """None when this machine runs 32-bit Windows programs under Wine, or why not."""
    if not os.path.exists(wine.loader32):
        return "no 32-bit Wine loader %s (tools/setup.sh installs wine32:i386)" % wine.loader32
    done = run([wine.loader32, "--version"], wine.env, timeout=30)
    if done.code != 0:
        return "the 32-bit Wine loader does not run here: " + done.err.decode("latin-1").strip()
    # Wine's own cmd.exe, started by the 32-bit loader, is a 32-bit program.
    done = run([wine.loader32, "cmd", "/c", "echo %PROCESSOR_ARCHITECTURE%"], wine.env, timeout=COMMAND_TIMEOUT)
    if (done.code, done.out) != (0, b"x86\r\n"):
        return "a 32-bit program does not run under Wine: " + done.describe()
    return None


def main():
    source_dir = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--programs", action="append", metavar="PROGRAMS_JSON",
                        help="the programs.json of a Windows build, one leg each (default: build/win64 and "
                             "build/win32, in that order)")
    parser.add_argument("--work", default=os.path.join(source_dir, "build", "wine-e2e"))
    parser.add_argument("--signed", action="append", default=[], metavar="DIR",
                        help="a folder of signed copies of the programs (tools/sign.sh); each is checked in the "
                             "leg of its bitness")
    parser.add_argument("--only", action="append", default=[], metavar="CASE",
                        help="run only this case of each leg (program, check, ...); may be repeated")
    args = parser.parse_args()
    tables = args.programs or [os.path.join(source_dir, "build", preset, "programs.json")
                               for preset in ("win64", "win32")]

    signed_dirs = [os.path.realpath(directory) for directory in args.signed]
    signed_checked = set()
    skipped_leg = False

    # Each leg also puts the other bitness's stand-in VM beside its programs.
    other_tables = [leg[1] for leg in map(load_leg, tables) if leg[1] is not None]

    began = time.monotonic()
    results = Results()
    wine = Wine(os.path.realpath(args.work))
    try:
        problem = wine.boot()
        if results.check("Wine prefix booted, persistent server up", problem is None, problem or ""):
            results.check("services.exe writes the event-log channel to our log", wine.services_process_logs())
            for programs_json in tables:
                name, table, problem = load_leg(programs_json)
                if table is not None and table.bits == 32:
                    no_32bit = why_no_32bit(wine)
                    if no_32bit is not None:
                        results.skip("[%s] the 32-bit programs under Wine (leg skipped)" % name, no_32bit)
                        skipped_leg = True
                        continue
                if results.check("[%s] programs and stand-in VM built" % name, table is not None, problem or ""):
                    loader = wine.loader32 if table.bits == 32 else wine.loader64
                    print("== [%s] %s with %s, under %s" % (name, table.source, table.standin_jvm, loader),
                          flush=True)
                    other = [t.standin_jvm for t in other_tables if t.bits != table.bits]
                    leg = Leg(results, wine, name, table, loader, signed_dirs, other[0] if other else None)
                    leg.run(args.only)
                    signed_checked |= leg.signed_checked
            for directory in signed_dirs:
                if directory in signed_checked:
                    continue
                if skipped_leg:
                    results.skip("signed programs in %s" % directory, "not of a leg that ran")
                else:
                    results.check("signed programs in %s checked" % directory, False,
                                  "no program of a leg's bitness in it")
    except Exception:  # a fault of the driver itself still ends in the summary
        results.check("the driver ran to its end", False, traceback.format_exc())
    finally:
        if wine.started:
            wine.stop_server()
    print("took %.0f s" % (time.monotonic() - began))
    summary = "%d passed, %d failed" % (results.passed, results.failed)
    if results.skipped:
        summary += ", %d skipped" % results.skipped
    print(summary)
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
