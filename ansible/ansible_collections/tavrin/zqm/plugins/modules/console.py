#!/usr/bin/python
# -*- coding: utf-8 -*-
# The task runs on the controller, in the action plugin of the same name
# (plugins/action/console.py); this file holds its documentation.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: console
short_description: Hands a console command to a game server through its Tavrin agent
description:
  - Runs on the controller and calls C(zqm-manager console) against the
    agent of the task's host (host variables C(zqm_host), default the
    host's inventory name, and C(zqm_port), default 40900); returns the game
    server's answer.
  - C(zqm-manager) is taken from the controller's C(PATH), or from the path
    in the variable C(zqm_manager).
  - Always reports a change, since the command does whatever the game server
    makes of it; in check mode nothing is sent.
version_added: 1.0.0
author: Tavrin server kit developers
options:
  service:
    description: The listed game server that takes the command.
    type: str
    required: true
  command:
    description: The command text (at most 1023 bytes).
    type: str
    required: true
  timeout:
    description: Seconds to wait for the agent's answer.
    type: int
    default: 15
attributes:
  check_mode:
    support: partial
    details: Nothing is sent; the task reports a change.
notes:
  - The task fails when the game server is not listed or does not take the
    command within 250 ms (it is not running).
"""

EXAMPLES = r"""
- name: Ask every game server how many players it has
  tavrin.zqm.console:
    service: zq_game
    command: who
  register: who

- ansible.builtin.debug:
    var: who.answer
"""

RETURN = r"""
answer:
  description: The game server's answer, its control characters shown as escapes.
  returned: success
  type: str
  sample: "12 players online"
answer_lines:
  description: The answer split into lines.
  returned: success
  type: list
  elements: str
"""
