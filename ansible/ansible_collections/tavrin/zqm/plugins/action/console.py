# -*- coding: utf-8 -*-
# tavrin.zqm.console on the controller (documentation: plugins/modules/console.py).
from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible.plugins.action import ActionBase

from ansible_collections.tavrin.zqm.plugins.module_utils.zqm import ZqmError
from ansible_collections.tavrin.zqm.plugins.plugin_utils.agent import host_agent


class ActionModule(ActionBase):
    TRANSFERS_FILES = False

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        _, args = self.validate_argument_spec(argument_spec=dict(
            service=dict(type="str", required=True),
            command=dict(type="str", required=True),
            timeout=dict(type="int", default=15),
        ))
        # A console command does whatever the game server makes of it.
        result["changed"] = True
        if self._task.check_mode:
            result["msg"] = "a console command is not sent in check mode"
            return result
        try:
            agent = host_agent(task_vars, self._templar, args["timeout"])
            lines = agent.must("console", args["service"], args["command"])
            result["answer"] = "\n".join(lines)
            result["answer_lines"] = lines
        except ZqmError as e:
            result.update(failed=True, msg=str(e))
        return result
