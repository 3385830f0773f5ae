#!/usr/bin/env python3
"""Holds a Grafana dashboard to what Grafana needs to import it and draw every panel.

    check_dashboard.py DASHBOARD.json METRIC... [--rules OUT.yml]

What Grafana's dashboard schema requires of the dashboard, its panels and their targets; every
panel and target on the data source that the dashboard's "datasource" variable picks, never on
one of the machine it was made on; every variable a query names defined; panels laid out on the
24 columns without overlapping. The Prometheus metrics it queries are those named after the file
(the metrics gorvath-ctl writes), and each of them is shown somewhere. With --rules, every query
is written as a recording rule into OUT.yml, its variables given values, for promtool check rules
to parse. Prints each fault and exits 1 on any.
"""
import json
import re
import sys

PANEL_TYPES = {"stat", "timeseries", "table", "text", "row", "gauge", "bargauge", "state-timeline"}
DATASOURCE = {"type": "prometheus", "uid": "${datasource}"}
GRID_COLUMNS = 24

faults = []


def fault(text):
    faults.append(text)


def expect(condition, text):
    if not condition:
        fault(text)
    return condition


def check_top(dashboard):
    expect(isinstance(dashboard.get("title"), str) and dashboard["title"].strip(),
           "the dashboard has no title")
    uid = dashboard.get("uid")
    expect(isinstance(uid, str) and re.fullmatch(r"[A-Za-z0-9_-]{1,40}", uid),
           f"uid {uid!r} is not 1 to 40 letters, digits, '-' and '_'")
    schema = dashboard.get("schemaVersion")
    # From 36 on, a data source is named by an object of type and uid, as the panels here do.
    expect(isinstance(schema, int) and schema >= 36, f"schemaVersion {schema!r} is not 36 or later")
    expect(isinstance(dashboard.get("version"), int), "version is not a whole number")
    expect(isinstance(dashboard.get("editable"), bool), "editable is not true or false")
    expect(dashboard.get("graphTooltip") in (0, 1, 2), "graphTooltip is not 0, 1 or 2")
    time = dashboard.get("time", {})
    expect(isinstance(time.get("from"), str) and isinstance(time.get("to"), str),
           "time has no from and to")
    expect(isinstance(dashboard.get("tags"), list) and
           all(isinstance(tag, str) for tag in dashboard["tags"]), "tags is not a list of texts")
    expect(isinstance(dashboard.get("annotations", {}).get("list"), list),
           "annotations has no list")
    expect("__inputs" not in dashboard and dashboard.get("id") is None,
           "the dashboard carries the id or the inputs of the Grafana it was exported from")


def check_variables(dashboard):
    """The variables by name; the data source variable is the Prometheus one."""
    variables = {}
    templating = dashboard.get("templating", {}).get("list")
    if not expect(isinstance(templating, list), "templating has no list"):
        return variables
    for variable in templating:
        name = variable.get("name")
        if not expect(isinstance(name, str) and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name),
                      f"a variable has the name {name!r}"):
            continue
        expect(name not in variables, f"variable {name} is defined twice")
        variables[name] = variable
        kind = variable.get("type")
        if kind == "datasource":
            expect(variable.get("query") == "prometheus",
                   f"variable {name} picks a data source of type {variable.get('query')!r}")
        elif kind == "query":
            expect(variable.get("datasource") == DATASOURCE,
                   f"variable {name} queries {variable.get('datasource')!r}, not {DATASOURCE}")
            query = variable.get("query")
            text = query.get("query") if isinstance(query, dict) else query
            expect(isinstance(text, str) and text.strip(), f"variable {name} has no query")
            expect(variable.get("refresh") in (1, 2), f"variable {name} is never refreshed")
        else:
            fault(f"variable {name} is of the type {kind!r}, which this dashboard does not use")
    expect(variables.get("datasource", {}).get("type") == "datasource",
           "no variable 'datasource' picks the Prometheus data source")
    return variables


def variables_named(expression):
    return set(re.findall(r"\$\{?([A-Za-z_][A-Za-z0-9_]*)", expression))


def check_panels(dashboard, variables, metrics):
    panels = dashboard.get("panels")
    if not expect(isinstance(panels, list) and panels, "the dashboard has no panels"):
        return []
    queries = []
    ids = set()
    cells = {}
    for index, panel in enumerate(panels):
        title = panel.get("title")
        where = f"panel {index} ({title!r})"
        panel_id = panel.get("id")
        expect(isinstance(panel_id, int) and panel_id > 0 and panel_id not in ids,
               f"{where}: id {panel_id!r} is not a whole number above 0 of its own")
        ids.add(panel_id)
        expect(panel.get("type") in PANEL_TYPES, f"{where}: unknown type {panel.get('type')!r}")
        expect(isinstance(title, str) and title.strip(), f"{where}: no title")
        grid = panel.get("gridPos", {})
        if expect(all(isinstance(grid.get(key), int) for key in "xywh"),
                  f"{where}: gridPos lacks a whole x, y, w or h"):
            x, y, w, h = (grid[key] for key in "xywh")
            expect(x >= 0 and y >= 0 and w >= 1 and h >= 1 and x + w <= GRID_COLUMNS,
                   f"{where}: gridPos {grid} is not within the {GRID_COLUMNS} columns")
            for column in range(x, min(x + w, GRID_COLUMNS)):
                for row in range(y, y + h):
                    other = cells.setdefault((column, row), index)
                    if other != index:
                        fault(f"{where} overlaps panel {other}")
                        break
        if panel.get("type") in ("row", "text"):
            continue
        expect(panel.get("datasource") == DATASOURCE,
               f"{where}: data source {panel.get('datasource')!r}, not {DATASOURCE}")
        targets = panel.get("targets")
        if not expect(isinstance(targets, list) and targets, f"{where}: no targets"):
            continue
        ref_ids = set()
        for target in targets:
            ref_id = target.get("refId")
            expect(isinstance(ref_id, str) and re.fullmatch(r"[A-Z]+", ref_id) and
                   ref_id not in ref_ids, f"{where}: refId {ref_id!r} is not A-Z of its own")
            ref_ids.add(ref_id)
            expect(target.get("datasource") == DATASOURCE,
                   f"{where}, target {ref_id}: data source {target.get('datasource')!r}")
            expression = target.get("expr")
            if not expect(isinstance(expression, str) and expression.strip(),
                          f"{where}, target {ref_id}: no expr"):
                continue
            for name in variables_named(expression) - set(variables) - {"__rate_interval",
                                                                      "__interval", "__range"}:
                fault(f"{where}, target {ref_id}: ${name} is no variable of the dashboard")
            for metric in set(re.findall(r"\bgorvath_[a-z_]+\b", expression)) - set(metrics):
                fault(f"{where}, target {ref_id}: {metric} is not a metric of gorvath-ctl")
            queries.append((f"{where} {ref_id}", expression))
        expect(isinstance(panel.get("fieldConfig", {}).get("defaults"), dict),
               f"{where}: fieldConfig has no defaults")
        expect(isinstance(panel.get("options"), dict), f"{where}: no options")
    for variable in variables.values():
        query = variable.get("query")
        text = query.get("query", "") if isinstance(query, dict) else ""
        for metric in set(re.findall(r"\bgorvath_[a-z_]+\b", text)) - set(metrics):
            fault(f"variable {variable['name']}: {metric} is not a metric of gorvath-ctl")
    shown = set()
    for _, expression in queries:
        shown |= set(re.findall(r"\bgorvath_[a-z_]+\b", expression))
    for metric in sorted(set(metrics) - shown):
        fault(f"no panel shows {metric}")
    return queries


def write_rules(queries, path):
    """Each query as a recording rule, its variables as values that match anything."""
    with open(path, "w", encoding="utf-8") as out:
        out.write("groups:\n  - name: dashboard\n    rules:\n")
        for number, (_, expression) in enumerate(queries):
            text = re.sub(r"\$\{?__(rate_)?interval\}?", "5m", expression)
            text = re.sub(r"\$\{?__range\}?", "1h", text)
            text = re.sub(r"\$\{?[A-Za-z_][A-Za-z0-9_]*\}?", ".*", text)
            out.write(f"      - record: dashboard:query_{number}\n")
            out.write(f"        expr: {json.dumps(text)}\n")


def main(arguments):
    rules = None
    if "--rules" in arguments:
        at = arguments.index("--rules")
        rules = arguments[at + 1]
        del arguments[at:at + 2]
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    path, metrics = arguments[0], arguments[1:]
    try:
        with open(path, encoding="utf-8") as file:
            dashboard = json.load(file)
    except (OSError, ValueError) as error:
        print(f"{path}: {error}", file=sys.stderr)
        return 1
    if not isinstance(dashboard, dict):
        print(f"{path}: not a JSON object", file=sys.stderr)
        return 1
    check_top(dashboard)
    variables = check_variables(dashboard)
    queries = check_panels(dashboard, variables, metrics)
    if rules:
        write_rules(queries, rules)
    for text in faults:
        print(f"{path}: {text}", file=sys.stderr)
    if faults:
        return 1
    print(f"{path}: {len(dashboard['panels'])} panels and {len(queries)} queries, as Grafana "
          "wants them")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
