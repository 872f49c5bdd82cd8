#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: patch
short_description: Applies Tavrin patch packages with the headless server patcher
description:
  - Runs on the server machine, over Ansible's own connection, and applies
    the patch packages with C(ZQMServer_Patch --headless) in the server
    folder I(chdir).
  - A package whose path has a C(success) line in the patcher's history
    (C(LogPatch/__history_ZQMServer_Patch.ini)) is not applied again unless
    I(force) is set, so that a play can run again without patching twice.
version_added: 1.0.0
author: Tavrin server kit developers
options:
  packages:
    description: The patch packages (zip files on the server machine), by their full paths.
    type: list
    elements: path
    required: true
  chdir:
    description: The server folder the patcher runs in and patches.
    type: path
    required: true
  patcher:
    description:
      - The patcher program; default C(ZQMServer_Patch) in I(chdir), else on C(PATH).
    type: path
  force:
    description: Applies packages the history already records as applied.
    type: bool
    default: false
attributes:
  check_mode:
    support: full
    details: Reports the packages that would be applied; runs nothing.
"""

EXAMPLES = r"""
- name: The January patch is applied on every server machine
  tavrin.zqm.patch:
    chdir: /srv/tavrin/server
    packages:
      - /srv/tavrin/incoming/patch-2027-01.zip
  register: patched

- ansible.builtin.debug:
    var: patched.results
"""

RETURN = r"""
applied:
  description: The packages handed to the patcher.
  returned: always
  type: list
  elements: str
skipped_packages:
  description: The packages the history records as applied already.
  returned: always
  type: list
  elements: str
results:
  description: The patcher's result lines, one per package (C(<result = patch success all>) or C(<result = patch failed errorcount=N>)).
  returned: when the patcher ran
  type: list
  elements: str
stdout_lines:
  description: Every line the patcher printed.
  returned: when the patcher ran
  type: list
  elements: str
"""

import os
import shutil

from ansible.module_utils.basic import AnsibleModule

HISTORY = os.path.join("LogPatch", "__history_ZQMServer_Patch.ini")
PATCHER = "ZQMServer_Patch"


def applied_before(chdir):
    """The package paths with a success line in the history."""
    done = set()
    try:
        with open(os.path.join(chdir, HISTORY), "rb") as f:
            for raw in f:
                line = raw.decode("utf-8", "replace").rstrip("\r\n")
                # "YYYY-MM-DD hh:mm:ss success PATH"
                parts = line.split(" ", 3)
                if len(parts) == 4 and parts[2] == "success":
                    done.add(parts[3])
    except OSError:
        pass
    return done


def find_patcher(module, chdir):
    given = module.params["patcher"]
    if given:
        return given
    beside = os.path.join(chdir, PATCHER)
    if os.access(beside, os.X_OK):
        return beside
    found = shutil.which(PATCHER)
    if found is None:
        module.fail_json(msg="%s is neither in %s nor on PATH; give patcher" % (PATCHER, chdir))
    return found


def main():
    module = AnsibleModule(
        argument_spec=dict(
            packages=dict(type="list", elements="path", required=True),
            chdir=dict(type="path", required=True),
            patcher=dict(type="path"),
            force=dict(type="bool", default=False),
        ),
        supports_check_mode=True,
    )
    chdir = module.params["chdir"]
    if not os.path.isdir(chdir):
        module.fail_json(msg="the server folder %s does not exist" % chdir)
    done = set() if module.params["force"] else applied_before(chdir)
    todo = [p for p in module.params["packages"] if p not in done]
    skipped = [p for p in module.params["packages"] if p in done]
    result = dict(changed=bool(todo), applied=todo, skipped_packages=skipped)
    if not todo or module.check_mode:
        module.exit_json(**result)
    missing = [p for p in todo if not os.path.isfile(p)]
    if missing:
        module.fail_json(msg="no such package: %s" % ", ".join(missing), **result)
    patcher = find_patcher(module, chdir)
    # The last word starts the run at once; --headless prints the log lines.
    rc, out, err = module.run_command([patcher, "--headless"] + todo + ["serverpatch"],
                                      cwd=chdir)
    lines = out.splitlines()
    results = [l for l in lines if l.startswith("<result = ")]
    succeeded = [l for l in results if l.startswith("<result = patch success")]
    result.update(stdout_lines=lines, results=results, rc=rc, changed=bool(succeeded))
    if rc != 0 or len(succeeded) != len(results):
        errors = [l for l in lines if l.startswith("<error> ")]
        module.fail_json(msg="the patcher failed in %s (exit status %d): %s"
                         % (chdir, rc, "; ".join(errors[:5]) or err.strip() or "see stdout_lines"),
                         **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
