# -*- coding: utf-8 -*-
# What the modules of tavrin.zqm share: finding and running zqm-manager, and
# reading what it prints. zqm-manager's exit status is 0 on success, 1 with a
# one-line reason on standard error ("zqm-manager: REASON"), 2 on a usage
# error.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os
import re
import shutil
import subprocess

DEFAULT_PORT = 40900

# The state words of `zqm-manager status`.
STATE_WORDS = ("running", "stopped", "stopping", "not installed")


class ZqmError(Exception):
    """A failure to report as the task's message."""


def find_manager(configured=None):
    """The zqm-manager to run: the configured path, else the one on PATH."""
    if configured:
        if not (os.path.isfile(configured) and os.access(configured, os.X_OK)):
            raise ZqmError("zqm_manager is %s, which is not an executable file" % configured)
        return configured
    found = shutil.which("zqm-manager")
    if found is None:
        raise ZqmError("zqm-manager is not on the controller's PATH; "
                       "set the variable zqm_manager to its path")
    return found


class Agent:
    """One agent as zqm-manager reaches it."""

    def __init__(self, manager, host, port=DEFAULT_PORT, timeout=15, cwd=None):
        self.manager = manager
        self.host = host
        self.port = int(port)
        self.timeout = int(timeout)
        self.cwd = cwd

    def where(self):
        return "%s:%d" % (self.host, self.port)

    def run(self, *args):
        """Runs one command; (exit status, output lines, reason)."""
        argv = [self.manager, "--host", self.host, "--port", str(self.port),
                "--timeout", str(self.timeout)] + [str(a) for a in args]
        try:
            done = subprocess.run(argv, cwd=self.cwd, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=self.timeout * 4 + 30)
        except subprocess.TimeoutExpired:
            return 1, [], "zqm-manager %s did not end" % args[0]
        except OSError as e:
            raise ZqmError("cannot run %s: %s" % (self.manager, e))
        out = done.stdout.decode("utf-8", "replace").splitlines()
        reason = ""
        for line in reversed(done.stderr.decode("utf-8", "replace").splitlines()):
            if line.strip():
                reason = line[len("zqm-manager: "):] if line.startswith("zqm-manager: ") else line
                break
        return done.returncode, out, reason

    def must(self, *args):
        """Runs one command that has to succeed; its output lines."""
        status, out, reason = self.run(*args)
        if status != 0:
            raise ZqmError("zqm-manager %s on the agent at %s: %s"
                           % (" ".join(str(a) for a in args), self.where(),
                              reason or "exit status %d" % status))
        return out

    def services(self):
        """The agent's service list: {name: state word}, in its order."""
        return parse_status(self.must("status"))


def parse_status(lines):
    """Reads the table of `zqm-manager status`: a head line "SERVICE  STATE"
    and one row per service, the state after the last run of two blanks.
    Any other first line (an agent that lists no services) gives none."""
    services = {}
    if not lines or not lines[0].startswith("SERVICE"):
        return services
    for row in lines[1:]:
        cut = row.rfind("  ")
        if cut < 0:
            continue
        services[row[:cut].rstrip()] = row[cut + 2:].strip()
    return services


_FINISHED = re.compile(r"update run (finished|ended incomplete): (\d+) files")
_REFUSED = re.compile(r"(\d+) files refused or cut short, (\d+) listings refused")


def parse_update(lines):
    """Reads the report of `zqm-manager update`: (files fetched, files
    refused or cut short, listings refused); None for a figure not found."""
    fetched = refused = listings = None
    for line in lines:
        m = _FINISHED.search(line)
        if m:
            fetched = int(m.group(2))
        m = _REFUSED.search(line)
        if m:
            refused, listings = int(m.group(1)), int(m.group(2))
    return fetched, refused, listings


def ensure_service(agent, name, state, check_mode):
    """Brings one service of the agent's list to the state asked for; the
    task's result. In check mode nothing is sent that changes anything."""
    current = agent.services().get(name)
    result = {"changed": False, "name": name, "before": current or "not listed"}
    where = agent.where()
    if state in ("started", "stopped") and current is None:
        raise ZqmError("%s is not in the service list of the agent at %s "
                       "(state=present lists and installs it)" % (name, where))
    if state == "started" and current == "not installed":
        raise ZqmError("%s is listed by the agent at %s but not installed "
                       "(state=present installs it)" % (name, where))
    if state == "present":
        wanted = current is not None and current != "not installed"
        command, predicted = ("add-server", name), "stopped"
    elif state == "absent":
        wanted = current is None
        command, predicted = ("remove", name), "not listed"
    elif state == "started":
        wanted = current == "running"
        command, predicted = ("start", name), "running"
    else:  # stopped: a service that is not installed does not run either
        wanted = current in ("stopped", "stopping", "not installed")
        command, predicted = ("stop", name), "stopped"
    if wanted:
        result["state"] = current or "not listed"
        return result
    result["changed"] = True
    if check_mode:
        result["state"] = predicted
        return result
    agent.must(*command)
    result["state"] = agent.services().get(name, "not listed")
    return result
