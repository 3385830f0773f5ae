#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 Gorvath Varnholt. All rights reserved (see LICENSE).

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: service
short_description: Start, stop and restore the rules of auto-kick & stats services
description:
  - Starts or stops one service or a group of them, or applies rules backed up with
    C(gorvath-ctl get --json), through C(gorvath-ctl) and its JSON lines.
  - A service that is already as asked is sent nothing more, and the task is C(ok), not
    C(changed), so the task may run as often as you like.
  - In check mode, rules are compared with C(gorvath-ctl apply --dry-run) and the running state
    with C(gorvath-ctl status); nothing is sent but the login and the request for the
    configuration.
  - With C(--diff), each service shows the fields that differ (before is the service's, after
    the rules file's) and its running state.
  - 'The module runs C(gorvath-ctl) on the host it runs on, which is usually the controller
    (a play with C(connection: local), a task with C(delegate_to: localhost), or the hosts of
    the C(gorvath.fleet.services) inventory plugin, which run there by default): that host
    reaches the services over the network and holds the services file and the password files.'
version_added: 1.2.0
author:
  - Gorvath Varnholt (support@gorvath-varnholt.example.org)
requirements:
  - C(gorvath-ctl) 1.2.0 or later on the C(PATH) of the host the module runs on (the
    gorvath-client package).
options:
  name:
    description:
      - The service to work on, as C(gorvath-ctl -s) takes it - a NAME of the services file,
        C(ADDRESS:PORT) (the services file's line with that address, when there is one), or
        C(NAME=ADDRESS[:PORT]).
      - For a host of the C(gorvath.fleet.services) inventory plugin, C({{ inventory_hostname }}).
      - Exactly one of I(name) and I(group) is given.
    type: str
    aliases: [service]
  group:
    description:
      - Every service of the services file in this group, worked on at once by one run of the
        tool (which is much faster than one task a service).
      - Exactly one of I(name) and I(group) is given.
    type: str
  state:
    description:
      - C(started) starts each service that is stopped, C(stopped) stops each one that runs.
      - With I(rules) too, the rules are applied first.
      - At least one of I(state) and I(rules) is given.
    type: str
    choices: [started, stopped]
  rules:
    description:
      - A rules file, lines of C(gorvath-ctl get --json) (a backup of the whole fleet serves any
        selection), applied with C(gorvath-ctl apply); each service is sent only the rules
        that differ. The running state of a line is not applied (the protocol cannot send it);
        use I(state).
      - The file is read on the host the module runs on.
    type: path
  services_file:
    description:
      - The services file, one C([NAME=]ADDRESS[:PORT] [group=G,...] [password-file=PATH]
        [expect=running|stopped]) a line.
      - By default the tool's own, C($XDG_CONFIG_HOME/gorvath-client/services) of the user the
        module runs as.
    type: path
  password_file:
    description:
      - A file whose first line is the password of every service selected; neither its group
        nor others may read it.
      - By default, each service's own C(password-file=) of the services file, else the
        environment variable C(GORVATH_PASSWORD) (give it with the task's C(environment), from
        a vault), else the desktop keyring of the user the module runs as.
      - There is no option for the password itself - a command line is public on the machine.
    type: path
  deadline:
    description:
      - Bound the whole run to this many seconds; each service not done by then fails,
        C(timed-out). Without it each wait of the tool is bounded by its own time limit.
    type: int
attributes:
  check_mode:
    support: full
    description: Sends nothing but the login and the request for the configuration.
  diff_mode:
    support: full
    description: The fields that differ, and the running state, before and after.
  platform:
    platforms: posix
notes:
  - A service that cannot be reached is reported as a failure of the task, with the tool's
    failure kind (C(unreachable), C(refused), C(timed-out), C(not-verified),
    C(bad-configuration)) and its message, in I(msg) and in I(services). Ansible's own
    C(unreachable) result is not used - it is Ansible's word for a host that it cannot reach
    to run the module on (here the controller, or the host the task was delegated to), which
    takes that host out of the rest of the play, the tasks of every other service too, beyond
    the reach of C(ignore_errors) and C(rescue). A module that ran, and could not reach what
    it works on, fails.
  - Each service is worked on with the protocol's pacing, so a task takes at least 7 seconds
    (12 for a change); I(group) works on the whole group at once.
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
'''

EXAMPLES = r'''
- name: Start every service of group eu
  gorvath.fleet.service:
    group: eu
    state: started
  delegate_to: localhost
  run_once: true

- name: Put back last night's backup on eu1, with the password in a file of its own
  gorvath.fleet.service:
    name: eu1
    rules: /var/backups/gorvath/rules.json
    password_file: /etc/gorvath/password
  delegate_to: localhost

- name: Stop each service of the inventory's group maintenance, one task a host
  # hosts: maintenance, with the gorvath.fleet.services inventory
  gorvath.fleet.service:
    name: "{{ inventory_hostname }}"
    services_file: "{{ gorvath_services_file | default(omit) }}"
    state: stopped

- name: What would change (run with --check --diff)
  gorvath.fleet.service:
    group: eu
    rules: /var/backups/gorvath/rules.json
    state: started
  check_mode: true
  delegate_to: localhost
  run_once: true
  register: drift

- name: The password from a vault, through the environment
  gorvath.fleet.service:
    name: us1
    state: started
  environment:
    GORVATH_PASSWORD: "{{ vault_gorvath_password }}"
  delegate_to: localhost
'''

RETURN = r'''
services:
  description: What became of each service selected, one entry a service, in the tool's order.
  returned: always
  type: list
  elements: dict
  contains:
    service:
      description: The service's NAME, or its C(ADDRESS:PORT) when it has none.
      type: str
      sample: eu1
    address:
      description: Its address.
      type: str
      sample: kick-eu1.example.org
    port:
      description: Its port.
      type: int
      sample: 1200
    ok:
      description: Whether it did what was asked.
      type: bool
      sample: true
    changed:
      description: Whether something was sent that changed it (in check mode, would be sent).
      type: bool
      sample: true
    running:
      description: Whether it runs, as it said last (in check mode, as it is now).
      type: bool
      returned: when it answered
      sample: true
    differences:
      description:
        - With I(rules), the fields that differed from the file, each with its C(field)
          (a number, or C(freeText)), its English C(caption), and the C(service)'s and the
          C(file)'s values.
      type: list
      elements: dict
      returned: when it answered, with I(rules)
      sample: [{"field": 1, "caption": "Guests: Flooding", "service": 0, "file": 1}]
    error:
      description: Why it failed - its C(kind) (C(refused), C(unreachable), C(timed-out),
        C(not-verified), C(bad-configuration)) and its C(message).
      type: dict
      returned: when it failed
      sample: {"kind": "unreachable", "message": "Connection refused"}
msg:
  description: On failure, each service that failed with its failure kind and message, or the
    tool's own message when it refused the task (a NAME that names nothing, no password).
  returned: failure
  type: str
  sample: "eu1: unreachable: Connection refused"
rc:
  description: The tool's exit status, when it refused the task.
  returned: when the tool refused the task
  type: int
  sample: 2
stderr_lines:
  description: What the tool printed on its standard error - a line for each service that
    failed, and its notes (lines of a fleet-wide backup skipped, a running state that a rules
    file cannot set) - with control and format characters escaped.
  returned: always
  type: list
  elements: str
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.gorvath.fleet.plugins.module_utils.gorvath_ctl import (
    ToolOutputError,
    json_lines,
    shown,
)

# Failures named one by one in the message; the rest are counted (every one is in `services`).
_FAILURES_NAMED = 10


class _ToolFailed(Exception):
    """gorvath-ctl refused a command (a NAME that names nothing, no password), or printed what
    its --json form never does."""

    def __init__(self, message, status, said):
        super(_ToolFailed, self).__init__(message)
        self.status = status
        self.said = said


def _run_tool(module, arguments, good_statuses):
    """Runs gorvath-ctl with `arguments` (a list, never a shell line) and returns its JSON
    lines and what it printed on its standard error. Raises _ToolFailed."""
    status, out, err = module.run_command(arguments)
    said = [shown(line) for line in err.splitlines() if line.strip()]
    if status not in good_statuses:
        raise _ToolFailed('; '.join(said) or 'gorvath-ctl ended with exit status %d' % status,
                          status, said)
    try:
        lines = json_lines(out, 'gorvath-ctl --json', required=('service',))
    except ToolOutputError as error:
        raise _ToolFailed(str(error), status, said)
    if not lines:
        raise _ToolFailed('gorvath-ctl said nothing of any service: %s' % '; '.join(said),
                          status, said)
    if status == 1 and all(line.get('ok') is True for line in lines):
        raise _ToolFailed('; '.join(said) or 'gorvath-ctl ended with exit status 1', status,
                          said)
    return lines, said


def _value_text(value):
    if isinstance(value, str):
        return '"%s"' % shown(value)
    return shown(value)


def _rules_diff(line, rules_file):
    before = []
    after = []
    for difference in line.get('differences') or []:
        if not isinstance(difference, dict):
            continue
        field = '%s (field %s)' % (shown(difference.get('caption', '')),
                                   shown(difference.get('field', '')))
        before.append('%s: %s\n' % (field, _value_text(difference.get('service'))))
        after.append('%s: %s\n' % (field, _value_text(difference.get('file'))))
    if not before:
        return None
    label = shown(line['service'])
    return {
        'before_header': '%s (the service)' % label,
        'after_header': '%s (%s)' % (label, shown(rules_file)),
        'before': ''.join(before),
        'after': ''.join(after),
    }


def _state_diff(line, running_before, wanted_running):
    def words(running):
        return 'state: %s\n' % ('started' if running else 'stopped')

    label = shown(line['service'])
    return {
        'before_header': label,
        'after_header': label,
        'before': words(running_before),
        'after': words(wanted_running),
    }


def _failure_message(records):
    failed = [record for record in records if not record.get('ok')]
    named = []
    for record in failed[:_FAILURES_NAMED]:
        error = record.get('error') if isinstance(record.get('error'), dict) else {}
        named.append('%s: %s: %s' % (shown(record['service']),
                                     shown(error.get('kind', 'failed')),
                                     shown(error.get('message', 'no reason given'))))
    if len(failed) > _FAILURES_NAMED:
        named.append('and %d more' % (len(failed) - _FAILURES_NAMED))
    return '; '.join(named)


class _Records:
    """One record a service, in the order the tool first named them, merged over the runs of
    a task (the rules, then the state)."""

    def __init__(self):
        self._by_service = {}

    def add(self, line, changed):
        record = self._by_service.setdefault(line['service'], {'changed': False})
        earlier_change = record['changed']
        record.update(line)
        record['ok'] = line.get('ok') is True
        record['changed'] = earlier_change or changed

    def as_list(self):
        return list(self._by_service.values())

    def any_failed(self):
        return any(not record['ok'] for record in self._by_service.values())

    def any_changed(self):
        return any(record['changed'] for record in self._by_service.values())


def _apply_rules(module, selection, records, diffs):
    rules_file = os.path.abspath(module.params['rules'])
    arguments = selection + ['apply']
    if module.check_mode:
        arguments.append('--dry-run')
    # An absolute path never reads as an option, nor as "-" for standard input.
    arguments.append(rules_file)
    # apply --dry-run: 3 when something would change.
    lines, said = _run_tool(module, arguments, (0, 1, 3))
    for line in lines:
        changed = line.get('ok') is True and line.get('changed') is True
        records.add(line, changed)
        if changed:
            diff = _rules_diff(line, module.params['rules'])
            if diff:
                diffs.append(diff)
    return said


def _set_state(module, selection, records, diffs):
    wanted_running = module.params['state'] == 'started'
    if module.check_mode:
        command = 'status'
    else:
        command = 'start' if wanted_running else 'stop'
    lines, said = _run_tool(module, selection + [command], (0, 1))
    for line in lines:
        answered = line.get('ok') is True
        if module.check_mode:
            changed = answered and line.get('running') is not wanted_running
        else:
            changed = answered and line.get('changed') is True
        records.add(line, changed)
        if changed:
            diffs.append(_state_diff(line, not wanted_running, wanted_running))
    return said


def main():
    module = AnsibleModule(
        argument_spec=dict(
            name=dict(type='str', aliases=['service']),
            group=dict(type='str'),
            state=dict(type='str', choices=['started', 'stopped']),
            rules=dict(type='path'),
            services_file=dict(type='path'),
            # A path to a file that holds the password, never the password itself.
            password_file=dict(type='path', no_log=False),
            deadline=dict(type='int'),
        ),
        mutually_exclusive=[('name', 'group')],
        required_one_of=[('name', 'group'), ('state', 'rules')],
        supports_check_mode=True,
    )
    params = module.params
    tool = module.get_bin_path('gorvath-ctl', required=True)
    # Every value joined to its option, so that none can be read as another option.
    selection = [tool, '--json']
    if params['name'] is not None:
        selection.append('--service=' + params['name'])
    else:
        selection.append('--group=' + params['group'])
    if params['services_file'] is not None:
        selection.append('--services=' + os.path.abspath(params['services_file']))
    if params['password_file'] is not None:
        selection.append('--password-file=' + os.path.abspath(params['password_file']))
    if params['deadline'] is not None:
        selection.append('--deadline=%d' % params['deadline'])

    records = _Records()
    diffs = []
    said = []
    refused = None
    try:
        if params['rules'] is not None:
            said += _apply_rules(module, selection, records, diffs)
        # When a service failed on the rules, none of the task's services is started or
        # stopped: the task fails as it is, and no service runs on rules not all sent.
        if params['state'] is not None and not records.any_failed():
            said += _set_state(module, selection, records, diffs)
    except _ToolFailed as failure:
        refused = failure
        said += failure.said

    # What changed before a refusal is said all the same.
    result = dict(changed=records.any_changed(), services=records.as_list(),
                  stderr_lines=said)
    if module._diff:
        result['diff'] = diffs
    if refused is not None:
        module.fail_json(msg=str(refused), rc=refused.status, **result)
    if records.any_failed():
        module.fail_json(msg=_failure_message(result['services']), **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
