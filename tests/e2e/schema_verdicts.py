"""Judges tree files by docs/tree.schema.json alone, for the test that compares
the schema with the program's loader.

    schema_verdicts.py SCHEMA FILE...

prints one line per file: "accept" or "reject <reason>". A file that is not
strict JSON (NaN or Infinity literals, invalid UTF-8, nesting deeper than
Python parses) is rejected, as a JSON Schema validator cannot judge it.
"""
import json
import sys

import jsonschema


def strict_constant(name):
    raise ValueError(f"{name} is not JSON")


def verdict(validator, path):
    try:
        with open(path, "rb") as f:
            document = json.loads(f.read().decode("utf-8"), parse_constant=strict_constant)
    except (ValueError, UnicodeDecodeError, RecursionError) as e:
        return "reject not JSON: " + str(e)[:80]
    error = jsonschema.exceptions.best_match(validator.iter_errors(document))
    if error is None:
        return "accept"
    return "reject " + error.message[:80] + " at /" + "/".join(map(str, error.absolute_path))


def main():
    sys.setrecursionlimit(10000)
    with open(sys.argv[1]) as f:
        schema = json.load(f)
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    validator = cls(schema)
    for path in sys.argv[2:]:
        print(verdict(validator, path).replace("\n", " "))


if __name__ == "__main__":
    main()
