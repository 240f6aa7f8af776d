// SPDX-License-Identifier: MIT
// Validating tarnwick-cli's JSON output against docs/tarnwick-cli.schema.json
// (python3 with jsonschema; the test defines TARNWICK_SCHEMA_PATH).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tarnwick::test {

// What is wrong with a JSON document (or a file of JSON Lines with
// `lines`) against the output schema: "" when it validates.
inline std::string SchemaErrors(const std::string& text, bool lines = false) {
  char pattern[] = "/tmp/tarnwick-schema-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return "cannot make a temporary file";
  close(fd);
  const std::string document = pattern;
  const std::string report = document + ".errors";
  std::ofstream(document, std::ios::binary) << text;
  const std::string command =
      "python3 -c 'import json, sys, jsonschema\n"
      "schema = json.load(open(sys.argv[1]))\n"
      "text = open(sys.argv[2]).read()\n"
      "for d in ([l for l in text.split(chr(10)) if l] if sys.argv[3] == \"1\" else [text]):\n"
      "    jsonschema.validate(json.loads(d), schema, cls=jsonschema.Draft202012Validator)\n' '" TARNWICK_SCHEMA_PATH "' '" +
      document + "' " + (lines ? "1" : "0") + " >'" + report + "' 2>&1";
  const bool valid = std::system(command.c_str()) == 0;
  std::ifstream in(report);
  const std::string errors(std::istreambuf_iterator<char>(in), {});
  std::remove(document.c_str());
  std::remove(report.c_str());
  if (valid) return "";
  return errors.empty() ? "python3 with jsonschema failed" : errors;
}

}  // namespace tarnwick::test
