# -*- coding: utf-8 -*-
# The agent of the task's host, as the controller-side actions of tavrin.zqm
# reach it: zqm_host (default: the host's inventory name), zqm_port (default
# 40900) and zqm_manager (default: zqm-manager from PATH) of the host.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.tavrin.zqm.plugins.module_utils.zqm import (
    DEFAULT_PORT, Agent, find_manager)


def host_agent(task_vars, templar, timeout, cwd=None):
    def var(name, default=None):
        value = task_vars.get(name, default)
        return templar.template(value) if value is not None else None

    host = var("zqm_host") or var("inventory_hostname")
    port = var("zqm_port", DEFAULT_PORT)
    return Agent(find_manager(var("zqm_manager")), host, port, timeout, cwd)
