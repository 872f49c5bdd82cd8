# -*- coding: utf-8 -*-
# tavrin.zqm.update on the controller (documentation: plugins/modules/update.py).
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import fcntl
import os
import tempfile

from ansible.plugins.action import ActionBase

from ansible_collections.tavrin.zqm.plugins.module_utils.zqm import ZqmError, parse_update
from ansible_collections.tavrin.zqm.plugins.plugin_utils.agent import host_agent

# Every run serves its share file at port 40901 of the controller, which one
# zqm-manager holds at a time: the hosts' runs take turns.
LOCK_FILE = os.path.join(tempfile.gettempdir(), "tavrin-zqm-update.lock")


class ActionModule(ActionBase):
    TRANSFERS_FILES = False

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        _, args = self.validate_argument_spec(argument_spec=dict(
            share_file=dict(type="path", required=True),
            chdir=dict(type="path"),
            bind=dict(type="str"),
            timeout=dict(type="int", default=15),
        ))
        if self._task.check_mode:
            result.update(skipped=True, changed=False,
                          msg="an update run cannot tell what it would fetch without running")
            return result
        share_file = os.path.abspath(args["share_file"])
        cwd = args["chdir"] or os.path.dirname(share_file)
        try:
            agent = host_agent(task_vars, self._templar, args["timeout"], cwd)
            command = ["update"] + (["--bind", args["bind"]] if args["bind"] else []) + [share_file]
            with open(LOCK_FILE, "a") as lock:
                fcntl.flock(lock, fcntl.LOCK_EX)
                status, lines, reason = agent.run(*command)
        except ZqmError as e:
            result.update(failed=True, msg=str(e))
            return result
        fetched, refused, listings = parse_update(lines)
        result.update(stdout_lines=lines, fetched=fetched or 0, refused=refused or 0,
                      listings_refused=listings or 0, changed=bool(fetched))
        if status != 0:
            result.update(failed=True, msg="zqm-manager update on the agent at %s: %s"
                          % (agent.where(), reason or "exit status %d" % status))
        return result
