#!/usr/bin/python3
# An Ansible module that applies a HEXPOKE patch script with hxp, or puts the
# files back after an apply that was cut short. It runs hxp with --json and
# decides from the JSON object alone: changed, failed, and why.
# MIT licence, as the rest of HEXPOKE (see LICENSE).

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: hxp_patch
short_description: Apply a HEXPOKE patch script with hxp, all or nothing
description:
  - Applies a patch script (C(.hxp), or C(.hxp.gz)) to the files of a folder
    with C(hxp apply), which writes nothing unless every line of the script
    fits the files, and writes all of it or nothing.
  - A folder whose files are patched already is left as it is (C(changed=false)),
    so that the task can run again and again.
  - With I(state=recovered), puts the files back as they were before an apply
    that was cut short (killed, a power cut), with C(hxp recover).
  - Supports check mode, which writes nothing and tells whether an apply
    would change the files.
  - Needs hxp 1.04 or later on the managed host (C(--json) and C(-C)).
options:
  script:
    description: The patch script on the managed host; gzip-compressed scripts are read as they are.
    type: path
    required: true
  dir:
    description:
      - The folder of the files that the script patches (hxp's C(-C)); the
        script itself may lie anywhere.
      - The journal of an apply lies here too, so C(state=recovered) with
        the same I(script) and I(dir) finds it.
    type: path
    required: true
  state:
    description:
      - C(applied) applies the script unless the files are patched already.
      - C(recovered) puts the files back after an apply that was cut short;
        without such an apply there is nothing to do.
    type: str
    choices: [applied, recovered]
    default: applied
  outside:
    description: Let the script change files outside I(dir) (hxp's C(--outside)).
    type: bool
    default: false
  hxp:
    description: The hxp program to run.
    type: path
    default: hxp
notes:
  - A wrong version of the files fails the task, with every faulty line and
    its reason in I(faults), and nothing is written.
  - When another run holds the files (status C(busy)), the task fails with
    I(busy=true); C(retries) and C(until: result is not failed) try it again.
  - A journal that waits from an apply that was cut short fails the task with
    I(status=recover-first) until a task with C(state=recovered) has run.
"""

EXAMPLES = r"""
- name: Patch the game on every machine
  hxp_patch:
    script: /srv/patches/fix.hxp.gz
    dir: /opt/game

- name: Put the files back after an apply that was cut short
  hxp_patch:
    script: /srv/patches/fix.hxp.gz
    dir: /opt/game
    state: recovered
"""

RETURN = r"""
status:
  description: hxp's word for the outcome (applied, already-applied, would-apply, refused, busy, recover-first, recovered, nothing-to-recover...).
  returned: always
  type: str
exit_status:
  description: hxp's exit status.
  returned: always
  type: int
files:
  description: Every file, with the state it was found in (original, modified, other, missing) and what was done to it.
  returned: always
  type: list
faults:
  description: The faulty lines, each with its line, file, reason and message.
  returned: always
  type: list
busy:
  description: Whether another run or program held the files, so that a later try may succeed.
  returned: always
  type: bool
hxp:
  description: The whole JSON object that hxp wrote.
  returned: always
  type: dict
"""

import json

from ansible.module_utils.basic import AnsibleModule

# The outcomes that leave the files as they should be, and whether each
# changed anything.
APPLIED = {"applied": True, "already-applied": False, "nothing-to-change": False}
WOULD_APPLY = {"would-apply": True, "already-applied": False, "nothing-to-change": False}
RECOVERED = {"recovered": True, "nothing-to-recover": False}


def run_hxp(module, arguments):
    command = [module.params["hxp"]] + arguments + ["--json"]
    rc, out, err = module.run_command(command)
    try:
        outcome = json.loads(out)
    except ValueError:
        module.fail_json(msg="hxp gave no JSON object (is it hxp 1.04 or later?): %s" % err.strip(),
                         rc=rc, stdout=out, stderr=err, cmd=command)
    return outcome, err


def reasons(outcome, err):
    """What hxp says went wrong: its faulty lines, else its messages."""
    lines = ["%s:%s: %s: %s" % (f.get("path") or "", f["line"], f["reason"], f["message"])
             for f in outcome.get("faults", [])]
    return "; ".join(lines) or "; ".join(outcome.get("messages", [])) or err.strip()


def main():
    module = AnsibleModule(
        argument_spec=dict(
            script=dict(type="path", required=True),
            dir=dict(type="path", required=True),
            state=dict(type="str", choices=["applied", "recovered"], default="applied"),
            outside=dict(type="bool", default=False),
            hxp=dict(type="path", default="hxp"),
        ),
        supports_check_mode=True,
    )
    script, folder, state = module.params["script"], module.params["dir"], module.params["state"]
    place = ["-C", folder, script] + (["--outside"] if module.params["outside"] else [])

    if state == "applied":
        command = "check" if module.check_mode else "apply"
        outcomes = WOULD_APPLY if module.check_mode else APPLIED
        outcome, err = run_hxp(module, [command] + place)
    elif module.check_mode:
        # recover has no dry run: a journal that waits is what it would put back.
        outcome, err = run_hxp(module, ["check"] + place)
        outcomes = {"recover-first": True}
        if outcome["status"] not in ("recover-first", "busy"):
            outcomes[outcome["status"]] = False
    else:
        outcomes = RECOVERED
        outcome, err = run_hxp(module, ["recover", "-C", folder, script])

    status = outcome["status"]
    result = dict(
        status=status,
        exit_status=outcome["exit_status"],
        files=outcome.get("files", []),
        faults=outcome.get("faults", []),
        busy=status == "busy",
        hxp=outcome,
    )
    if status not in outcomes:
        module.fail_json(msg="hxp %s: %s: %s" % (state, status, reasons(outcome, err)), changed=outcome["changed"],
                         **result)
    module.exit_json(changed=outcomes[status], **result)


if __name__ == "__main__":
    main()
