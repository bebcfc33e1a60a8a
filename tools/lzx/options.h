/*
 * options.h - what the command line asked for, as the commands take it
 *
 * One parser (cli.cpp, on CLI11) fills this for every command; the
 * commands never see the arguments themselves.
 */
#ifndef LZX_TOOL_OPTIONS_H
#define LZX_TOOL_OPTIONS_H

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "member_unpacker.h"
#include "lzx_encoder.h"
#include "member_paths.h"
#include "target_folder.h"

namespace lzx_tool {

enum class verbosity { quiet, normal, verbose };

// What list prints: the table, or for scripts the names alone (one a
// line, or each followed by a NUL) or one JSON object a line.
enum class list_format { table, names, names_nul, json };

struct command_options {
    std::string archive;
    std::vector<std::string> members;  // member arguments; for create, the PATHs
    std::vector<std::string> excludes; // -x patterns
    verbosity level = verbosity::normal;
    bool progress = false;   // standard error is a terminal
    bool one_screen = false; // standard output and error are the same terminal
    // The archive "-": read from here (list, test, extract, cat), or
    // written to the output stream (create).
    std::istream *standard_input = nullptr;
    bool input_is_terminal = false;
    bool output_is_terminal = false;

    list_format listing = list_format::table;

    // test, extract, cat
    uint64_t max_size = DEFAULT_MAX_SIZE;
    uint64_t max_total = DEFAULT_MAX_TOTAL;

    // test, extract: walk a damaged archive tolerantly (salvage_command.h)
    bool salvage = false;
    bool keep_damaged = false; // extract: damaged members too, as NAME.damaged

    // extract, create: names and NAME.uaem files as FS-UAE keeps them
    bool uaem = false;

    // extract
    std::string folder = ".";
    existing_files existing = existing_files::refuse;
    name_shortening shortening; // -j, --strip-components

    // create
    int32_t pack_level = LZX_LEVEL_DEFAULT;
    bool merge = true;
    bool store = false;
    bool follow_links = false;
    std::string comment; // UTF-8, as given
};

} // namespace lzx_tool

#endif
