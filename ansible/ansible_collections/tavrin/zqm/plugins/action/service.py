# -*- coding: utf-8 -*-
# tavrin.zqm.service on the controller (documentation: plugins/modules/service.py).
from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible.plugins.action import ActionBase

from ansible_collections.tavrin.zqm.plugins.module_utils.zqm import ZqmError, ensure_service
from ansible_collections.tavrin.zqm.plugins.plugin_utils.agent import host_agent


class ActionModule(ActionBase):
    TRANSFERS_FILES = False

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        _, args = self.validate_argument_spec(argument_spec=dict(
            name=dict(type="str", required=True),
            state=dict(type="str", required=True,
                       choices=["started", "stopped", "present", "absent"]),
            timeout=dict(type="int", default=15),
        ))
        try:
            agent = host_agent(task_vars, self._templar, args["timeout"])
            result.update(ensure_service(agent, args["name"], args["state"],
                                         self._task.check_mode))
        except ZqmError as e:
            result.update(failed=True, msg=str(e))
        return result
