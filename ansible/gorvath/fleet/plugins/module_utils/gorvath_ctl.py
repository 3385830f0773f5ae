# -*- coding: utf-8 -*-
# Copyright: 2026 Gorvath Varnholt. All rights reserved (see LICENSE).
"""What the module and the inventory plugin share: gorvath-ctl's JSON lines read with care, and
text from outside made safe to show on a terminal."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import unicodedata

# What a message or a diff never shows as it is: control characters, format characters (the
# bidirectional overrides, the zero-width ones), line and paragraph separators, and halves of
# surrogate pairs. The same rule as the tool's own messages, so that a text looks the same in
# both.
_ESCAPED_CATEGORIES = frozenset(('Cc', 'Cf', 'Zl', 'Zp', 'Cs'))


class ToolOutputError(Exception):
    """gorvath-ctl printed something that is not what its --json form promises."""


def shown(text):
    """`text` with every character that could move the cursor, retitle the terminal or
    reorder what follows escaped as \\x1b, \\u202e or \\U000e0001; the rest as it is."""
    out = []
    for char in str(text):
        if unicodedata.category(char) not in _ESCAPED_CATEGORIES:
            out.append(char)
        elif ord(char) < 0x100:
            out.append('\\x%02x' % ord(char))
        elif ord(char) < 0x10000:
            out.append('\\u%04x' % ord(char))
        else:
            out.append('\\U%08x' % ord(char))
    return ''.join(out)


def json_lines(text, what, required=('service',)):
    """The objects of gorvath-ctl's JSON lines in `text`, one a line, in order. Each must be
    an object whose keys in `required` are texts; `what` names the output in the error.
    Raises ToolOutputError."""
    objects = []
    # Split at line feeds only: str.splitlines() also splits at characters that a JSON string
    # may hold as they are (U+2028, U+0085).
    for number, line in enumerate(text.split('\n'), 1):
        if not line.strip():
            continue
        try:
            line_object = json.loads(line)
        except ValueError as error:
            raise ToolOutputError('line %d of %s is not JSON: %s' % (number, what, shown(error)))
        if not isinstance(line_object, dict):
            raise ToolOutputError('line %d of %s is not a JSON object' % (number, what))
        for key in required:
            if not isinstance(line_object.get(key), str):
                raise ToolOutputError('line %d of %s has no text "%s"' % (number, what, key))
        objects.append(line_object)
    return objects
