#!/usr/bin/env python3
"""The Ansible collection gorvath.fleet, installed offline from its tarball into a scratch
folder and run by Debian's ansible-core, with every Ansible setting and file in that folder.

    ansible_tests.py sanity    TARBALL
    ansible_tests.py playbooks TARBALL CTL DEMO
    ansible_tests.py inventory TARBALL CTL DEMO

sanity: the sanity tests of ansible-test that run without a network, and ansible-doc on each
plugin. playbooks: the module's playbooks against one demo service (changed and failed, check
mode, diff mode, a second run that changes nothing, services that cannot be reached or refuse
the password), ansible-playbook's own output, and the inventory plugin's hosts and groups over
a stand-in for the tool's inventory command. inventory: the plugin over the tool's own
inventory command. The tool runs with the
protocol's delays shortened, as gorvath-ctl's own tests run it."""

import json
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

# The Python that Debian's ansible-core runs on, with its packages (yaml among them).
DEBIAN_PYTHON = '/usr/bin/python3'
# No step may hang the test: each has this long at most.
STEP_SECONDS = 240


class Failed(Exception):
    pass


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, condition, what, detail=''):
        if condition:
            self.passed += 1
            print('PASS: %s' % what)
        else:
            self.failed += 1
            print('FAIL: %s' % what)
            if detail:
                print(detail)
        return condition

    def finish(self):
        print('%d passed, %d failed' % (self.passed, self.failed))
        return 0 if self.failed == 0 else 1


def run(arguments, environment, cwd, stdin=subprocess.DEVNULL):
    return subprocess.run(arguments, env=environment, cwd=cwd, stdin=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, timeout=STEP_SECONDS, check=False)


def shown_output(done):
    return 'exit status %d\n--- stdout\n%s\n--- stderr\n%s' % (
        done.returncode, done.stdout[-20000:], done.stderr[-5000:])


def write_private(path, text):
    """A file that only its owner may read, as password and services files must be."""
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, 'w', encoding='utf-8') as out:
        out.write(text)


class Scratch:
    """A scratch folder with Ansible's settings, home, temporary files and collections in it,
    the collection installed offline from its tarball, and nothing of the user's read."""

    def __init__(self, tarball):
        self.root = tempfile.mkdtemp(prefix='gv-ansible-')
        self.bin = os.path.join(self.root, 'bin')
        self.collections = os.path.join(self.root, 'collections')
        for folder in ('bin', 'home', 'config', 'cache', 'tmp', 'remote-tmp', 'collections'):
            os.mkdir(os.path.join(self.root, folder))
        config = os.path.join(self.root, 'ansible.cfg')
        hosts = os.path.join(self.root, 'hosts')
        with open(hosts, 'w', encoding='utf-8') as out:
            out.write('localhost ansible_connection=local\n')
        with open(config, 'w', encoding='utf-8') as out:
            out.write('[defaults]\n'
                      'inventory = %s\n'
                      'collections_path = %s\n'
                      'local_tmp = %s\n'
                      'remote_tmp = %s\n'
                      'interpreter_python = %s\n'
                      'nocolor = true\n'
                      'retry_files_enabled = false\n'
                      'localhost_warning = false\n'
                      '[inventory]\n'
                      'inventory_unparsed_warning = false\n'
                      'unparsed_is_failed = true\n'
                      % (hosts, self.collections, os.path.join(self.root, 'tmp'),
                         os.path.join(self.root, 'remote-tmp'), DEBIAN_PYTHON))
        # The caller's Ansible settings, Python paths, keyring session and password stay out.
        dropped = ('DBUS_SESSION_BUS_ADDRESS', 'XDG_RUNTIME_DIR', 'GORVATH_PASSWORD',
                   'PYTHONPATH', 'PYTHONHOME', 'VIRTUAL_ENV', 'DISPLAY')
        self.environment = {key: value for key, value in os.environ.items()
                            if not key.startswith('ANSIBLE_') and key not in dropped}
        self.environment.update(
            ANSIBLE_CONFIG=config,
            ANSIBLE_HOME=os.path.join(self.root, 'home', '.ansible'),
            HOME=os.path.join(self.root, 'home'),
            XDG_CONFIG_HOME=os.path.join(self.root, 'config'),
            XDG_CACHE_HOME=os.path.join(self.root, 'cache'),
            # Debian's programs first, then the tool of the build under test.
            PATH=self.bin + ':/usr/sbin:/usr/bin:/sbin:/bin',
            LC_ALL='C.UTF-8',
        )
        self.install(tarball)

    def install(self, tarball):
        done = run(['ansible-galaxy', 'collection', 'install', '--offline', '-p',
                    self.collections, tarball], self.environment, self.root)
        if done.returncode != 0:
            raise Failed('the collection did not install offline:\n' + shown_output(done))
        self.installed = os.path.join(self.collections, 'ansible_collections', 'gorvath', 'fleet')
        if not os.path.isfile(os.path.join(self.installed, 'plugins', 'modules', 'service.py')):
            raise Failed('the collection installed, but not in %s' % self.installed)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Demo:
    """The demo service on a port the system picks, its log drained as it comes (it logs every
    message) so that it never waits on a full pipe."""

    def __init__(self, program, password_file):
        self.process = subprocess.Popen(
            [program, '--port', '0', '--advert-port', '0', '--password-file', password_file],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            universal_newlines=True)
        self.log = []
        self.port = None
        self._listening = threading.Event()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        if not self._listening.wait(30) or self.port is None:
            self.stop()
            raise Failed('the demo service did not start listening:\n' + ''.join(self.log))

    def _read(self):
        for line in self.process.stdout:
            self.log.append(line)
            match = re.match(r'^listening on 127\.0\.0\.1:(\d+)$', line.strip())
            if match and self.port is None:
                self.port = int(match.group(1))
                self._listening.set()
        self._listening.set()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._reader.join(30)


class ClosedPort:
    """A loopback port bound and never listened on: a connection to it is refused, and no
    other program can take it meanwhile."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind(('127.0.0.1', 0))
        self.port = self.socket.getsockname()[1]

    def close(self):
        self.socket.close()


class SilentPort:
    """A loopback port that is listened on and never answered: a connection to it is made, and
    then nothing comes."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind(('127.0.0.1', 0))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]

    def close(self):
        self.socket.close()


def write_tool(scratch, ctl):
    """gorvath-ctl on the scratch PATH: the build's tool, with the protocol's delays
    shortened."""
    wrapper = os.path.join(scratch.bin, 'gorvath-ctl')
    with open(wrapper, 'w', encoding='utf-8') as out:
        out.write('#!/bin/sh\nexec %s --test-delays 20,20 "$@"\n' % shlex.quote(ctl))
    os.chmod(wrapper, 0o755)
    return wrapper


# ---------------------------------------------------------------------------------------------
# sanity


def ansible_test_folder():
    """Where ansible-test's own files are."""
    done = subprocess.run(
        [DEBIAN_PYTHON, '-c',
         'import ansible_test, os; print(os.path.dirname(ansible_test.__file__))'],
        stdout=subprocess.PIPE, universal_newlines=True, check=True, timeout=STEP_SECONDS)
    return done.stdout.strip()


def requirement_files():
    """The names of the sanity tests that install requirements of their own: ansible-test
    makes a virtual environment for each and fetches them from the Python package index,
    which this test neither needs nor reaches."""
    folder = os.path.join(ansible_test_folder(), '_data', 'requirements')
    names = set()
    for name in os.listdir(folder):
        match = re.match(r'^sanity\.(.+)\.(txt|in)$', name)
        if match:
            names.add(match.group(1).split('.')[0])
    return names


def sanity(tarball):
    results = Results()
    scratch = Scratch(tarball)
    try:
        environment = scratch.environment
        listed = run(['ansible-test', 'sanity', '--list-tests'], environment, scratch.installed)
        if listed.returncode != 0:
            raise Failed('ansible-test sanity --list-tests:\n' + shown_output(listed))
        available = [name for name in listed.stdout.split() if name]
        need_index = requirement_files()
        offline = [name for name in available if name not in need_index]
        print('ansible-test sanity, offline: %s' % ' '.join(offline))
        print('left out, since they install requirements with pip: %s'
              % ' '.join(name for name in available if name in need_index))
        results.check(len(offline) >= 10 and 'compile' in offline and 'shebang' in offline,
                      'the offline sanity tests include compile and shebang')
        version = subprocess.run(
            [DEBIAN_PYTHON, '-c', 'import sys; print("%d.%d" % sys.version_info[:2])'],
            stdout=subprocess.PIPE, universal_newlines=True, check=True,
            timeout=STEP_SECONDS).stdout.strip()
        arguments = ['ansible-test', 'sanity', '--local', '--python', version,
                     '--python-interpreter', DEBIAN_PYTHON, '--color', 'no']
        for name in offline:
            arguments += ['--test', name]
        done = run(arguments, environment, scratch.installed)
        results.check(done.returncode == 0, 'ansible-test sanity passes', shown_output(done))
        ran = set(re.findall(r'^Running sanity test "([^"]+)"', done.stdout, re.M))
        results.check(ran == set(offline), 'every offline sanity test ran',
                      'ran %s' % sorted(ran))

        # pep8 as ansible-test runs it (its line length, its list of checks left out), through
        # Debian's pycodestyle, since the sanity test installs its own with pip.
        ignored = os.path.join(ansible_test_folder(), '_util', 'controller', 'sanity', 'pep8',
                               'current-ignore.txt')
        with open(ignored, encoding='utf-8') as file:
            left_out = ','.join(line.strip() for line in file if line.strip())
        sources = sorted(os.path.join(folder, name)
                         for folder, _, names in os.walk(scratch.installed)
                         for name in names if name.endswith('.py'))
        # The Python around the collection too: this driver and the tarball's build.
        sources += [os.path.abspath(__file__),
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                 'ansible', 'build_collection.py')]
        styled = run([DEBIAN_PYTHON, '-m', 'pycodestyle', '--max-line-length', '160',
                      '--config', os.devnull, '--ignore', left_out] + sources,
                     environment, scratch.root)
        results.check(styled.returncode == 0 and len(sources) >= 5,
                      'pep8 (pycodestyle) on %d sources' % len(sources), shown_output(styled))

        # ansible-doc, as a user reads each plugin (the sanity test ansible-doc needs a
        # virtual environment).
        for kind, name, sections in (
                ('module', 'gorvath.fleet.service',
                 ('OPTIONS', 'ATTRIBUTES', 'NOTES', 'EXAMPLES', 'RETURN VALUES')),
                ('inventory', 'gorvath.fleet.services', ('OPTIONS', 'EXAMPLES'))):
            shown = run(['ansible-doc', '-t', kind, name], environment, scratch.root)
            results.check(shown.returncode == 0 and shown.stderr.strip() == '' and
                          all(section in shown.stdout for section in sections),
                          'ansible-doc shows %s with its %s' % (name, ', '.join(sections)),
                          shown_output(shown))
            as_json = run(['ansible-doc', '--json', '-t', kind, name], environment,
                          scratch.root)
            documented = json.loads(as_json.stdout)[name] if as_json.returncode == 0 else {}
            results.check(bool(documented.get('doc')) and bool(documented.get('examples')),
                          '%s is documented, with examples' % name, shown_output(as_json))
            # ansible-doc shows the examples as text; they must be a playbook's YAML.
            examples = subprocess.run(
                [DEBIAN_PYTHON, '-c', 'import sys, yaml; yaml.safe_load(sys.stdin)'],
                input=documented.get('examples') or '', env=environment,
                universal_newlines=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                timeout=STEP_SECONDS, check=False)
            results.check(examples.returncode == 0, "%s's examples are YAML" % name,
                          examples.stderr)
            if kind == 'module':
                results.check(bool(documented.get('return')), '%s documents what it returns'
                              % name)
        return results.finish()
    finally:
        scratch.remove()


# ---------------------------------------------------------------------------------------------
# playbooks


class Fleet:
    """The scratch folder, the tool on its PATH, one demo service, a port that refuses, one
    that never answers, and a services file with them: eu1 and eu2 are the demo service (group
    eu), dead refuses connections, locked is the demo with a wrong password-file=, frozen never
    answers, mixed is eu1 and dead."""

    def __init__(self, tarball, ctl, demo):
        self.scratch = Scratch(tarball)
        self.demo = None
        self.closed = None
        self.silent = None
        try:
            self.tool = write_tool(self.scratch, ctl)
            self.password_file = self.scratch.path('password')
            write_private(self.password_file, 'secret-of-the-demo\n')
            write_private(self.scratch.path('wrong-password'), 'not-the-password\n')
            self.demo = Demo(demo, self.password_file)
            self.closed = ClosedPort()
            self.silent = SilentPort()
            self.services_file = self.scratch.path('services')
            port = self.demo.port
            write_private(self.services_file,
                          '# The demo service under two names, one that refuses connections,\n'
                          '# one that never answers\n'
                          'eu1=127.0.0.1:%d group=eu,mixed\n'
                          'eu2=127.0.0.1:%d group=eu expect=stopped\n'
                          'dead=127.0.0.1:%d group=mixed\n'
                          'locked=127.0.0.1:%d password-file=%s\n'
                          'frozen=127.0.0.1:%d\n'
                          % (port, port, self.closed.port, port,
                             self.scratch.path('wrong-password'), self.silent.port))
        except BaseException:
            self.close()
            raise

    def ctl(self, *arguments):
        done = run([self.tool, '--services=' + self.services_file,
                    '--password-file=' + self.password_file, '--json'] + list(arguments),
                   self.scratch.environment, self.scratch.root)
        if done.returncode != 0:
            raise Failed('gorvath-ctl %s:\n%s' % (' '.join(arguments), shown_output(done)))
        return [json.loads(line) for line in done.stdout.splitlines() if line.strip()]

    def playbook(self, name, variables, *options, inventory=None):
        variables_file = self.scratch.path('variables.json')
        with open(variables_file, 'w', encoding='utf-8') as out:
            json.dump(variables, out)
        arguments = ['ansible-playbook', os.path.join(os.path.dirname(__file__), 'playbooks',
                                                      name), '-e', '@' + variables_file]
        if inventory is not None:
            arguments += ['-i', inventory]
        return run(arguments + list(options), self.scratch.environment, self.scratch.root)

    def close(self):
        if self.demo is not None:
            self.demo.stop()
        for port in (self.closed, self.silent):
            if port is not None:
                port.close()
        self.scratch.remove()


def recap(output):
    """The counts of the play recap's line for localhost."""
    match = re.search(r'^localhost\s*:\s*ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+'
                      r'failed=(\d+)', output, re.M)
    if not match:
        return None
    return dict(zip(('ok', 'changed', 'unreachable', 'failed'), map(int, match.groups())))


def rules_files(fleet):
    """The demo's own rules as a backup of group eu, and the desired ones: field 1 turned over
    and a free text with an escape character, which every diff must show escaped."""
    original = fleet.ctl('--group=eu', 'get')
    desired = json.loads(json.dumps(original))
    for line in desired:
        line['flags'][1] = 1 - line['flags'][1]
        line['freeText'] = 'Welcome \x1b[31mred'
    files = {}
    for name, lines in (('original_rules', original), ('desired_rules', desired)):
        path = fleet.scratch.path(name + '.json')
        with open(path, 'w', encoding='utf-8') as out:
            out.write(''.join(json.dumps(line) + '\n' for line in lines))
        files[name] = path
    flag = original[0]['flags'][1]
    text = original[0]['freeText']
    files['expected_before'] = ('Guests: Flooding (field 1): %d\n'
                                'Other rules: Kick message (field freeText): "%s"\n' % (flag, text))
    files['expected_after'] = ('Guests: Flooding (field 1): %d\n'
                               'Other rules: Kick message (field freeText): '
                               '"Welcome \\x1b[31mred"\n' % (1 - flag))
    return files, original


def playbooks(tarball, ctl, demo):
    results = Results()
    fleet = Fleet(tarball, ctl, demo)
    try:
        files, original = rules_files(fleet)
        variables = dict(files, services_file=fleet.services_file,
                         password_file=fleet.password_file, ctl=fleet.tool,
                         dead_port=fleet.closed.port,
                         missing_rules=fleet.scratch.path('no-such-rules.json'))
        for name in ('state.yml', 'rules.yml', 'failures.yml'):
            done = fleet.playbook(name, variables)
            counts = recap(done.stdout)
            results.check(done.returncode == 0 and counts is not None and counts['failed'] == 0
                          and counts['unreachable'] == 0, 'playbook %s' % name,
                          shown_output(done))

        # As a user sees it: the diff of a check, then a run that changes, then one that
        # changes nothing, in ansible-playbook's own output.
        checked = fleet.playbook('cli.yml', variables, '--check', '--diff')
        counts = recap(checked.stdout)
        results.check(checked.returncode == 0 and counts is not None and counts['changed'] == 1,
                      'ansible-playbook --check --diff: one task would change',
                      shown_output(checked))
        for line in ('--- before: eu1 (the service)',
                     '+++ after: eu1 (%s)' % files['desired_rules'],
                     '-' + files['expected_before'].splitlines()[0],
                     '+' + files['expected_after'].splitlines()[0],
                     '+' + files['expected_after'].splitlines()[1],
                     '-state: stopped', '+state: started'):
            results.check(line in checked.stdout.splitlines(),
                          'the check shows the line %r' % line, shown_output(checked))
        results.check('\x1b' not in checked.stdout,
                      'the free text\'s escape character reaches the terminal escaped')
        after_check = fleet.ctl('--service=eu1', 'get')[0]
        results.check(after_check['flags'] == original[0]['flags'] and
                      after_check['freeText'] == original[0]['freeText'] and
                      not after_check['running'], 'the check changed nothing on the service')

        first = fleet.playbook('cli.yml', variables)
        counts = recap(first.stdout)
        results.check(first.returncode == 0 and counts is not None and counts['changed'] == 1
                      and counts['failed'] == 0, 'the first run changes', shown_output(first))
        second = fleet.playbook('cli.yml', variables)
        counts = recap(second.stdout)
        results.check(second.returncode == 0 and counts is not None and counts['changed'] == 0
                      and counts['failed'] == 0, 'a second run changes nothing',
                      shown_output(second))
        now = fleet.ctl('--service=eu1', 'get')[0]
        results.check(now['running'] and now['freeText'] == 'Welcome \x1b[31mred' and
                      now['flags'][1] == 1 - original[0]['flags'][1],
                      'the service has the desired rules and runs')
        restored = fleet.playbook('restore.yml', variables)
        results.check(restored.returncode == 0, 'the demo back to its own rules',
                      shown_output(restored))

        inventory_over_stand_in(fleet, results, variables)
        return results.finish()
    finally:
        fleet.close()


# ---------------------------------------------------------------------------------------------
# the inventory plugin


STAND_IN = '''#!%(python)s
# gorvath-ctl inventory --json as the tool's command prints it, from the file the test wrote;
# every other command goes to the tool itself.
import json, os, sys
arguments = sys.argv[1:]
if 'inventory' not in arguments:
    os.execv(%(tool)r, [%(tool)r] + arguments)
with open(%(calls)r, 'a') as calls:
    calls.write(json.dumps(arguments) + '\\n')
with open(%(answer)r) as answer:
    status, out, err = json.load(answer)
sys.stdout.write(out)
sys.stderr.write(err)
sys.exit(status)
'''


def inventory_list(fleet, configuration, name='fleet'):
    path = fleet.scratch.path(name + '.gorvath.yml')
    with open(path, 'w', encoding='utf-8') as out:
        out.write(configuration)
    done = run(['ansible-inventory', '-i', path, '--list'], fleet.scratch.environment,
               fleet.scratch.root)
    listed = json.loads(done.stdout, object_hook=plain_value) if done.returncode == 0 else None
    return done, listed, path


def plain_value(value):
    """A value that the plugin marked unsafe (never to be templated), as the text it is: newer
    ansible-inventory writes such a value as {"__ansible_unsafe": TEXT}."""
    if isinstance(value, dict) and list(value) == ['__ansible_unsafe']:
        return value['__ansible_unsafe']
    return value


def inventory_over_stand_in(fleet, results, variables):
    """The plugin over the lines the tool's inventory command prints, as the tool's command
    is agreed to print them, from a stand-in for that one command: the groups, the host
    variables, the connection, the plugin's own groups, and the tool's failures."""
    scratch = fleet.scratch
    stand_in_bin = scratch.path('stand-in')
    os.mkdir(stand_in_bin)
    calls = scratch.path('stand-in-calls')
    answer = scratch.path('stand-in-answer')
    with open(os.path.join(stand_in_bin, 'gorvath-ctl'), 'w', encoding='utf-8') as out:
        out.write(STAND_IN % dict(python=DEBIAN_PYTHON, tool=fleet.tool, calls=calls,
                                  answer=answer))
    os.chmod(os.path.join(stand_in_bin, 'gorvath-ctl'), 0o755)
    saved_path = scratch.environment['PATH']
    scratch.environment['PATH'] = stand_in_bin + ':' + saved_path
    port = fleet.demo.port
    lines = [
        {'service': 'eu1', 'address': '127.0.0.1', 'port': port, 'groups': ['eu', 'web'],
         'file': fleet.services_file, 'line': 2},
        {'service': 'eu2', 'address': '127.0.0.1', 'port': port, 'groups': ['eu'],
         'expect': 'stopped'},
        {'service': '127.0.0.3:1200', 'address': '127.0.0.3', 'port': 1200,
         'groups': ['eu-west'], 'passwordFile': '/etc/gorvath/eu\u2028.pw'},
        {'service': 'lonely', 'address': 'kick.example.org', 'port': 1201, 'groups': []},
    ]

    # As the tool writes them: UTF-8, with what JSON need not escape (a line separator in a
    # file's name) as it is.
    listing = ''.join(json.dumps(line, ensure_ascii=False) + '\n' for line in lines)

    def answer_with(status, out, err=''):
        with open(answer, 'w', encoding='utf-8') as file:
            json.dump([status, out, err], file)

    try:
        answer_with(0, listing)
        configuration = ('plugin: gorvath.fleet.services\n'
                         'services_file: %s\n'
                         'keyed_groups:\n'
                         '  - key: gorvath_port | string\n'
                         '    prefix: port\n'
                         'groups:\n'
                         "  spares: gorvath_expect | default('') == 'stopped'\n"
                         % fleet.services_file)
        done, listed, path = inventory_list(fleet, configuration)
        if results.check(listed is not None, 'ansible-inventory --list over the plugin',
                         shown_output(done)):
            def hosts(group):
                return sorted(listed.get(group, {}).get('hosts', []))
            results.check(hosts('eu') == ['eu1', 'eu2'] and hosts('web') == ['eu1'] and
                          hosts('eu-west') == ['127.0.0.3:1200'] and
                          'lonely' in listed['_meta']['hostvars'] and
                          'lonely' not in hosts('eu') + hosts('web') + hosts('eu-west'),
                          "the services file's groups are the inventory's", json.dumps(listed))
            results.check(hosts('port_%d' % port) == ['eu1', 'eu2'] and
                          hosts('port_1201') == ['lonely'] and hosts('spares') == ['eu2'],
                          'keyed_groups and groups make groups of the host variables',
                          json.dumps(listed))
            host_variables = listed['_meta']['hostvars']
            eu1 = host_variables['eu1']
            results.check(
                eu1['gorvath_service'] == 'eu1' and eu1['gorvath_address'] == '127.0.0.1' and
                eu1['gorvath_port'] == port and eu1['gorvath_groups'] == ['eu', 'web'] and
                eu1['gorvath_services_file'] == fleet.services_file and
                'gorvath_expect' not in eu1 and 'gorvath_password_file' not in eu1,
                'each service its address, port and groups as host variables', json.dumps(eu1))
            results.check(host_variables['eu2'].get('gorvath_expect') == 'stopped' and
                          host_variables['127.0.0.3:1200'].get('gorvath_password_file') ==
                          '/etc/gorvath/eu\u2028.pw', 'expect= and password-file= when given')
            results.check(all(variables_.get('ansible_connection') == 'local' and
                              os.path.isabs(variables_.get('ansible_python_interpreter', ''))
                              for variables_ in host_variables.values()),
                          'every host runs on the controller, with its Python')
        with open(calls, encoding='utf-8') as file:
            called = [json.loads(line) for line in file]
        results.check(called and called[-1] == ['--json', '--services=' + fleet.services_file,
                                                'inventory'],
                      'the plugin asks the tool for its inventory, the file joined to its option',
                      repr(called))

        done, listed, _ = inventory_list(fleet, 'plugin: gorvath.fleet.services\n'
                                                'services_file: %s\n'
                                                'local_connection: false\n'
                                                % fleet.services_file, name='elsewhere')
        results.check(listed is not None and
                      not any('ansible_connection' in variables_
                              for variables_ in listed['_meta']['hostvars'].values()),
                      'local_connection: false leaves the connection alone', shown_output(done))
        results.check(listed is not None and
                      listed.get('ungrouped', {}).get('hosts') == ['lonely'],
                      'a service in no group is ungrouped', json.dumps(listed))

        # The hosts of the inventory in a play: each task runs here and names its service.
        played = fleet.playbook('inventory_hosts.yml', variables, inventory=path)
        counts = re.findall(r'^(eu[12])\s*:\s*ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+'
                            r'failed=(\d+)', played.stdout, re.M)
        results.check(played.returncode == 0 and
                      sorted(host for host, _, changed, _, _ in counts) == ['eu1', 'eu2'],
                      'a play on the inventory group eu, its tasks on the controller',
                      shown_output(played))

        # What the tool refuses, or what it never prints, fails the inventory with a message
        # that shows outside text escaped.
        for status, out, err, expected, what in (
                (2, '', 'gorvath-ctl: services: line 3: "\x1b[2J" is no group name\n',
                 ['gorvath-ctl inventory failed (exit status 2)', '"\\x1b[2J" is no group name'],
                 "the tool's refusal, escaped"),
                (0, 'not json\n', '', ['line 1 of gorvath-ctl inventory --json is not JSON'],
                 'a line that is not JSON'),
                (0, '{"service": "x", "address": "127.0.0.1", "groups": []}\n', '',
                 ['gorvath-ctl inventory gave x no port'], 'a service without a port'),
                (0, '{"service": "x", "address": "127.0.0.1", "port": 1, "groups": "eu"}\n', '',
                 ['gorvath-ctl inventory gave x groups that are not texts'],
                 'groups that are no list')):
            answer_with(status, out, err)
            done, listed, _ = inventory_list(fleet, configuration)
            # Ansible folds its warnings to the terminal's width.
            said = ' '.join((done.stdout + done.stderr).split())
            results.check(done.returncode != 0 and all(text in said for text in expected) and
                          '\x1b' not in said, 'the inventory fails on %s' % what,
                          shown_output(done))
    finally:
        scratch.environment['PATH'] = saved_path


def inventory(tarball, ctl, demo):
    results = Results()
    fleet = Fleet(tarball, ctl, demo)
    try:
        configuration = ('plugin: gorvath.fleet.services\nservices_file: %s\n'
                         % fleet.services_file)
        done, listed, path = inventory_list(fleet, configuration)
        if results.check(listed is not None, 'ansible-inventory --list over the tool',
                         shown_output(done)):
            def hosts(group):
                return sorted(listed.get(group, {}).get('hosts', []))
            results.check(hosts('eu') == ['eu1', 'eu2'] and hosts('mixed') == ['dead', 'eu1'] and
                          hosts('ungrouped') == ['frozen', 'locked'],
                          "the services file's groups are the inventory's", json.dumps(listed))
            host_variables = listed['_meta']['hostvars']
            results.check(
                host_variables['eu1']['gorvath_port'] == fleet.demo.port and
                host_variables['eu1']['gorvath_address'] == '127.0.0.1' and
                host_variables['eu1']['gorvath_groups'] == ['eu', 'mixed'] and
                host_variables['dead']['gorvath_port'] == fleet.closed.port and
                host_variables['eu2'].get('gorvath_expect') == 'stopped' and
                host_variables['locked'].get('gorvath_password_file') ==
                fleet.scratch.path('wrong-password'),
                'each service its address, port, groups, expect= and password-file=',
                json.dumps(host_variables))
        variables = dict(password_file=fleet.password_file)
        played = fleet.playbook('inventory_hosts.yml', variables, inventory=path)
        results.check(played.returncode == 0, 'a play on the inventory group eu',
                      shown_output(played))
        return results.finish()
    finally:
        fleet.close()


def main():
    try:
        if len(sys.argv) == 3 and sys.argv[1] == 'sanity':
            return sanity(os.path.abspath(sys.argv[2]))
        if len(sys.argv) == 5 and sys.argv[1] in ('playbooks', 'inventory'):
            command = playbooks if sys.argv[1] == 'playbooks' else inventory
            return command(*(os.path.abspath(argument) for argument in sys.argv[2:]))
    except Failed as failure:
        print('FAIL: %s' % failure)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main())
