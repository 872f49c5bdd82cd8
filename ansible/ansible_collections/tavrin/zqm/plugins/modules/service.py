#!/usr/bin/python
# -*- coding: utf-8 -*-
# The task runs on the controller, in the action plugin of the same name
# (plugins/action/service.py); this file holds its documentation.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: service
short_description: A service of a Tavrin agent's service list, started, stopped, listed or removed
description:
  - Runs on the controller and calls C(zqm-manager) against the agent of the
    task's host, found at the host variables C(zqm_host) (default the host's
    inventory name) and C(zqm_port) (default 40900).
  - C(zqm-manager) is taken from the controller's C(PATH), or from the path
    in the variable C(zqm_manager).
  - Changes only what differs from the state asked for; in check mode it
    reports what would change and sends nothing that changes anything.
version_added: 1.0.0
author: Tavrin server kit developers
options:
  name:
    description:
      - The service, a name of the agent's list; for I(state=present) a key
        of the game-server catalogue (zq_session, zq_login, zq_userLog,
        zq_game, zq_dbAgent, zq_gameLog, zq_gamewar).
    type: str
    required: true
  state:
    description:
      - C(started) and C(stopped) start or stop a listed service.
        A listed service that is not installed counts as stopped.
      - C(present) lists and installs the game server from its catalogue key
        unless it is listed and installed.
      - C(absent) stops, uninstalls and unlists it.
    type: str
    required: true
    choices: [started, stopped, present, absent]
  timeout:
    description: Seconds to wait for the agent's answers and state changes.
    type: int
    default: 15
attributes:
  check_mode:
    support: full
notes:
  - A host whose agent cannot be reached fails; the other hosts go on.
  - The agent drops list commands while an update run goes on on its machine;
    C(present) and C(absent) then fail.
"""

EXAMPLES = r"""
- name: The game server is listed and installed
  tavrin.zqm.service:
    name: zq_game
    state: present

- name: And running
  tavrin.zqm.service:
    name: zq_game
    state: started

- name: The war server is gone
  tavrin.zqm.service:
    name: zq_gamewar
    state: absent
"""

RETURN = r"""
name:
  description: The service.
  returned: always
  type: str
  sample: zq_game
before:
  description: Its state before the task (C(not listed) when the agent does not list it).
  returned: always
  type: str
  sample: stopped
state:
  description: >-
    Its state after the task (running, stopped, stopping, not installed or
    not listed); in check mode the state it would reach.
  returned: success
  type: str
  sample: running
"""
