#pragma once
// The production log as a reader sees it: each line parsed on its own by
// python's json module, and the fields the tests look at as texts.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"

// One map per line of the log: "result", "exit_code", "signal", "error",
// "file_sha256", "library" (compact JSON), "serial", "steps" ("name:outcome"
// joined by ","); a line that does not parse gives {"unparsable": line}.
inline std::vector<std::map<std::string, std::string>> log_records(const std::string& path)
{
    static const char* const script = R"(import json, sys
def text(v):
    return v if isinstance(v, str) else json.dumps(v, separators=(',', ':'))
for line in open(sys.argv[1], encoding='utf-8', newline='\n'):
    line = line.rstrip('\n')
    try:
        r = json.loads(line)
    except ValueError:
        print('unparsable\x1e' + line)
        continue
    fields = {k: r.get(k) for k in ('result', 'exit_code', 'signal', 'error', 'file_sha256', 'library')}
    fields['serial'] = r['serial']['number'] if r.get('serial') else None
    fields['steps'] = ','.join(s['step'] + ':' + s['outcome'] for s in r.get('steps', []))
    print('\x1f'.join(k + '\x1e' + text(v).replace('\n', '\\n') for k, v in fields.items()))
)";
    const process_result r = run_process("/usr/bin/python3", {"-c", script, path}, ".");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::map<std::string, std::string>> records;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
    {
        std::map<std::string, std::string> record;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\x1f');)
        {
            const size_t split = field.find('\x1e');
            record[field.substr(0, split)] = split == std::string::npos ? "" : field.substr(split + 1);
        }
        records.push_back(record);
    }
    return records;
}
