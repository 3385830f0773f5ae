# -*- coding: utf-8 -*-
# Copyright: 2026 Gorvath Varnholt. All rights reserved (see LICENSE).

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
name: services
short_description: The services of a gorvath-ctl services file, as hosts in their groups
description:
  - Reads a services file through C(gorvath-ctl inventory --json), as every command of the tool
    reads it, and makes each service a host, in the Ansible groups named by its C(group=).
  - Each host gets the variables C(gorvath_service) (its NAME, or C(ADDRESS:PORT) when it has
    none; the host's name too), C(gorvath_address), C(gorvath_port), C(gorvath_groups) (a
    list), C(gorvath_expect) (C(running) or C(stopped), when its line sets C(expect=)),
    C(gorvath_password_file) (when its line sets C(password-file=)), and
    C(gorvath_services_file) when I(services_file) is given.
  - A service's address is no machine that Ansible logs in to - the M(gorvath.fleet.service)
    module reaches it from where it runs - so by default each host runs its tasks on the
    controller (see I(local_connection)).
  - The configuration is a YAML file whose name ends in C(gorvath.yml) or C(gorvath.yaml).
version_added: 1.2.0
author:
  - Gorvath Varnholt (support@gorvath-varnholt.example.org)
requirements:
  - C(gorvath-ctl) with its C(inventory) command on the controller's C(PATH).
extends_documentation_fragment:
  - ansible.builtin.constructed
options:
  plugin:
    description: Says that this file is for this plugin.
    required: true
    type: str
    choices: [gorvath.fleet.services]
  services_file:
    description:
      - The services file.
      - By default the tool's own, C($XDG_CONFIG_HOME/gorvath-client/services) of the user who
        runs Ansible.
    type: path
  local_connection:
    description:
      - Give every host C(ansible_connection=local) and the controller's own Python, so that
        its tasks run on the controller, where the tool reaches the service.
      - Set it to C(false) to choose the connection yourself (C(delegate_to), group variables).
    type: bool
    default: true
  timeout:
    description: How many seconds the tool may take to list the services.
    type: int
    default: 60
'''

EXAMPLES = r'''
# fleet.gorvath.yml
plugin: gorvath.fleet.services
services_file: /etc/gorvath/services
# Groups of your own too, from the host variables:
groups:
  spares: gorvath_expect | default('') == 'stopped'
keyed_groups:
  - key: gorvath_port | string
    prefix: port

# Then:  ansible-inventory -i fleet.gorvath.yml --graph
#        ansible-playbook -i fleet.gorvath.yml restart-eu.yml   (hosts: eu)
'''

import os
import subprocess
import sys

from ansible.errors import AnsibleParserError
from ansible.module_utils.common.process import get_bin_path
from ansible.plugins.inventory import BaseInventoryPlugin, Constructable
from ansible_collections.gorvath.fleet.plugins.module_utils.gorvath_ctl import (
    ToolOutputError,
    json_lines,
    shown,
)

# The tool reads a services file of at most 16 MiB; its JSON lines for one are within this.
_OUTPUT_LIMIT = 64 * 1024 * 1024


class InventoryModule(BaseInventoryPlugin, Constructable):
    """The services of a services file, each a host in its groups."""

    NAME = 'gorvath.fleet.services'

    def verify_file(self, path):
        return super(InventoryModule, self).verify_file(path) and path.endswith(
            ('gorvath.yml', 'gorvath.yaml'))

    def parse(self, inventory, loader, path, cache=True):
        super(InventoryModule, self).parse(inventory, loader, path, cache)
        self._read_config_data(path)
        services_file = self.get_option('services_file')
        if services_file is not None:
            services_file = os.path.abspath(services_file)
        for service in self._listed_services(services_file):
            self._add_service(service, services_file)

    def _listed_services(self, services_file):
        try:
            tool = get_bin_path('gorvath-ctl')
        except ValueError:
            raise AnsibleParserError('gorvath-ctl is not on PATH: install gorvath-client')
        # The file's name joined to its option, so that it is never read as another option.
        arguments = [tool, '--json']
        if services_file is not None:
            arguments.append('--services=' + services_file)
        arguments.append('inventory')
        try:
            done = subprocess.run(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=self.get_option('timeout'),
                                  check=False)
        except subprocess.TimeoutExpired:
            raise AnsibleParserError('gorvath-ctl inventory took more than %d seconds'
                                     % self.get_option('timeout'))
        except OSError as error:
            raise AnsibleParserError('gorvath-ctl inventory could not be run: %s'
                                     % shown(error))
        said = shown(done.stderr[:4096].decode('utf-8', 'replace').strip())
        if done.returncode != 0:
            raise AnsibleParserError('gorvath-ctl inventory failed (exit status %d): %s'
                                     % (done.returncode, said))
        if len(done.stdout) > _OUTPUT_LIMIT:
            raise AnsibleParserError('gorvath-ctl inventory printed more than %d bytes'
                                     % _OUTPUT_LIMIT)
        try:
            services = json_lines(done.stdout.decode('utf-8'), 'gorvath-ctl inventory --json',
                                  required=('service', 'address'))
        except (UnicodeDecodeError, ToolOutputError) as error:
            raise AnsibleParserError(shown(error))
        return services

    def _add_service(self, service, services_file):
        name = service['service']
        groups = service.get('groups', [])
        port = service.get('port')
        if not isinstance(groups, list) or not all(isinstance(g, str) for g in groups):
            raise AnsibleParserError('gorvath-ctl inventory gave %s groups that are not texts'
                                     % shown(name))
        if not isinstance(port, int) or isinstance(port, bool):
            raise AnsibleParserError('gorvath-ctl inventory gave %s no port' % shown(name))
        host = self.inventory.add_host(name)
        variables = {
            'gorvath_service': name,
            'gorvath_address': service['address'],
            'gorvath_port': port,
            'gorvath_groups': list(groups),
        }
        if isinstance(service.get('expect'), str):
            variables['gorvath_expect'] = service['expect']
        if isinstance(service.get('passwordFile'), str):
            variables['gorvath_password_file'] = service['passwordFile']
        if services_file is not None:
            variables['gorvath_services_file'] = services_file
        if self.get_option('local_connection'):
            # Plain values, not templates: the Python that runs Ansible here.
            variables['ansible_connection'] = 'local'
            variables['ansible_python_interpreter'] = sys.executable
        for key, value in variables.items():
            self.inventory.set_variable(host, key, value)
        for group in groups:
            # Ansible's own rule for group names (TRANSFORM_INVALID_GROUP_CHARS) applies.
            self.inventory.add_child(self.inventory.add_group(group), host)

        strict = self.get_option('strict')
        host_variables = self.inventory.get_host(host).get_vars()
        self._set_composite_vars(self.get_option('compose'), host_variables, host, strict=strict)
        self._add_host_to_composed_groups(self.get_option('groups'), host_variables, host,
                                          strict=strict)
        self._add_host_to_keyed_groups(self.get_option('keyed_groups'), host_variables, host,
                                       strict=strict)
