#!/usr/bin/python
# -*- coding: utf-8 -*-
# The task runs on the controller, in the action plugin of the same name
# (plugins/action/update.py); this file holds its documentation.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: update
short_description: An update run of a Tavrin agent, served from the controller
description:
  - Runs on the controller. C(zqm-manager update) serves the shares of
    I(share_file) at port 40901 of the controller while the agent of the
    task's host (host variables C(zqm_host), default the host's inventory
    name, and C(zqm_port), default 40900) connects back and brings every
    item of its update list up to date.
  - The runs of several hosts take their turns on the controller, since one
    file server at a time holds port 40901.
  - C(zqm-manager) is taken from the controller's C(PATH), or from the path
    in the variable C(zqm_manager).
version_added: 1.0.0
author: Tavrin server kit developers
options:
  share_file:
    description:
      - The share file on the controller, one C(name|folder) line per share.
    type: path
    required: true
  chdir:
    description:
      - The folder the share folders are taken from; default the folder of
        I(share_file).
    type: path
  bind:
    description:
      - The controller's address to reach the agent from; the agent connects
        back to it. Default the system's choice.
    type: str
  timeout:
    description: Seconds to wait for the agent's answer to the update request.
    type: int
    default: 15
attributes:
  check_mode:
    support: none
    details: In check mode the task is skipped.
notes:
  - The task fails when the run could not start, or when the file server
    refused files or listings or the run was cut off.
"""

EXAMPLES = r"""
- name: Bring the game servers' files up to date from the controller
  tavrin.zqm.update:
    share_file: /srv/tavrin/patch-2027-01/shares.ini
  register: run

- ansible.builtin.debug:
    msg: "{{ run.fetched }} files fetched"
"""

RETURN = r"""
fetched:
  description: The files the agent fetched.
  returned: when the run was made
  type: int
  sample: 3
refused:
  description: The files refused or cut short.
  returned: when the run was made
  type: int
  sample: 0
listings_refused:
  description: The folder listings the file server refused.
  returned: when the run was made
  type: int
  sample: 0
stdout_lines:
  description: What zqm-manager printed.
  returned: when the run was made
  type: list
  elements: str
"""
