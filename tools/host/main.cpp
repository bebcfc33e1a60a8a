/*
 * tovrin-host - a stand-in for the Tovrin player, for one archive plug-in
 *
 * Loads the plug-in module as the player does (tovrin-lzx.dll beside this
 * program unless --plugin names another), asks for its interface with
 * face 0 and the host's face procedure, and drives one operation per
 * command. Every operation gets a file opened afresh at its start, and
 * every block the plug-in returns is this program's to release.
 *
 *   tovrin-host [--plugin PATH] check FILE
 *   tovrin-host [--plugin PATH] list FILE
 *   tovrin-host [--plugin PATH] size FILE NAME
 *   tovrin-host [--plugin PATH] unpack FILE NAME [-o OUT]
 *   tovrin-host [--plugin PATH] test FILE
 *   tovrin-host [--plugin PATH] time FILE NAME [N]
 *   tovrin-host [--plugin PATH] about
 *
 * The command line is parsed by CLI11, as lzx's is: options anywhere,
 * --help exits 0, a usage error is one line and exit 2. Exit status: 0
 * for a yes or a success, 1 for a no, a missing or a failed member, 2
 * when the command or the plug-in itself cannot be used. Output is
 * binary, so names and member bytes leave exactly as received.
 */
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_services.h"

namespace {

const int EXIT_NO = 1;
const int EXIT_UNUSABLE = 2;

int complain(const char *what, const char *detail = "")
{
    fprintf(stderr, "tovrin-host: %s%s\n", what, detail);
    return EXIT_UNUSABLE;
}

class loaded_plugin {
public:
    explicit loaded_plugin(const std::string &path) : module_(LoadLibraryA(path.c_str())) {}
    ~loaded_plugin()
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    loaded_plugin(const loaded_plugin &) = delete;
    loaded_plugin &operator=(const loaded_plugin &) = delete;

    bool is_loaded() const { return module_ != nullptr; }

    // The export, cast to its stdcall type; null when it is missing.
    tovrin_get_interface_fn get_interface() const
    {
        return reinterpret_cast<tovrin_get_interface_fn>(
            reinterpret_cast<void *>(GetProcAddress(module_, TOVRIN_GET_INTERFACE_NAME)));
    }

private:
    HMODULE module_;
};

std::string plugin_beside_program()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    size_t slash = folder.find_last_of("\\/");
    folder.erase(slash == std::string::npos ? 0 : slash + 1);
    return folder + "tovrin-lzx.dll";
}

// A name list block: names, each ended by a NUL, closed by one more NUL.
std::vector<std::string> names_in(const char *list)
{
    std::vector<std::string> names;
    for (const char *name = list; *name != '\0'; name += strlen(name) + 1)
        names.push_back(name);
    return names;
}

struct unpacked {
    host_block<uint8_t> bytes;
    uint32_t size = 0;
};

unpacked unpack_member(const tovrin_archive_plugin &plugin, const char *path, const char *name)
{
    host_opened_file file(path);
    unpacked result;
    result.size = 1; // any value but 0 asks for the data
    result.bytes.reset(plugin.unpack(file.handle(), name, &result.size));
    return result;
}

uint32_t member_size(const tovrin_archive_plugin &plugin, const char *path, const char *name)
{
    host_opened_file file(path);
    uint32_t size = 0; // 0 asks for the size alone
    host_block<uint8_t> nothing(plugin.unpack(file.handle(), name, &size));
    return size;
}

int command_check(const tovrin_archive_plugin &plugin, const char *path)
{
    host_opened_file file(path);
    bool is_lzx = plugin.check_file(file.handle()) != 0;
    printf("%s\n", is_lzx ? "LZX archive" : "not an LZX archive");
    return is_lzx ? 0 : EXIT_NO;
}

int command_list(const tovrin_archive_plugin &plugin, const char *path)
{
    host_opened_file file(path);
    host_block<char> list(plugin.get_file_list(file.handle()));
    if (list == nullptr) {
        fprintf(stderr, "tovrin-host: %s: no member list (not a readable LZX archive)\n", path);
        return EXIT_NO;
    }
    for (const std::string &name : names_in(list.get())) {
        fwrite(name.data(), 1, name.size(), stdout);
        fputc('\n', stdout);
    }
    return 0;
}

// A size of 0 is also the answer for a name no member has; only a request
// for the bytes tells an empty member (an empty block) from none (null).
int command_size(const tovrin_archive_plugin &plugin, const char *path, const char *name)
{
    uint32_t size = member_size(plugin, path, name);
    if (size == 0 && unpack_member(plugin, path, name).bytes == nullptr) {
        fprintf(stderr, "tovrin-host: %s: no member \"%s\"\n", path, name);
        return EXIT_NO;
    }
    printf("%u\n", static_cast<unsigned>(size));
    return 0;
}

int command_unpack(const tovrin_archive_plugin &plugin, const char *path, const char *name,
                   const char *out_path)
{
    unpacked member = unpack_member(plugin, path, name);
    if (member.bytes == nullptr) {
        fprintf(stderr, "tovrin-host: %s: the plug-in could not unpack \"%s\"\n", path, name);
        return EXIT_NO;
    }
    FILE *out = out_path != nullptr ? fopen(out_path, "wb") : stdout;
    if (out == nullptr)
        return complain("cannot write ", out_path);
    bool written = fwrite(member.bytes.get(), 1, member.size, out) == member.size;
    if (out != stdout)
        written = fclose(out) == 0 && written;
    return written ? 0 : complain("cannot write the member's bytes");
}

// A member is ok when its bytes come back (the plug-in has verified them)
// and their count is the size that a size request reports.
int command_test(const tovrin_archive_plugin &plugin, const char *path)
{
    std::vector<std::string> names;
    {
        host_opened_file file(path);
        host_block<char> list(plugin.get_file_list(file.handle()));
        if (list == nullptr) {
            fprintf(stderr, "tovrin-host: %s: no member list (not a readable LZX archive)\n",
                    path);
            return EXIT_NO;
        }
        names = names_in(list.get());
    }
    unsigned ok = 0;
    for (const std::string &name : names) {
        uint32_t listed_size = member_size(plugin, path, name.c_str());
        unpacked member = unpack_member(plugin, path, name.c_str());
        bool good = member.bytes != nullptr && member.size == listed_size;
        ok += good ? 1 : 0;
        printf("%-6s %10u  ", good ? "ok" : "FAILED", static_cast<unsigned>(member.size));
        fwrite(name.data(), 1, name.size(), stdout);
        fputc('\n', stdout);
    }
    unsigned total = static_cast<unsigned>(names.size());
    printf("%u members: %u ok, %u failed\n", total, ok, total - ok);
    return ok == total ? 0 : EXIT_NO;
}

// What one request costs the player end to end: open, catalogue, size
// request, data request, close, each time afresh as the player asks. The
// median and the fastest of `runs` requests.
int command_time(const tovrin_archive_plugin &plugin, const char *path, const char *name,
                 unsigned runs)
{
    std::vector<double> milliseconds;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (unsigned i = 0; i < (runs != 0 ? runs : 1); i++) {
        LARGE_INTEGER start, stop;
        QueryPerformanceCounter(&start);
        unpacked member = unpack_member(plugin, path, name);
        QueryPerformanceCounter(&stop);
        if (member.bytes == nullptr) {
            fprintf(stderr, "tovrin-host: %s: the plug-in could not unpack \"%s\"\n", path, name);
            return EXIT_NO;
        }
        milliseconds.push_back(1000.0 * static_cast<double>(stop.QuadPart - start.QuadPart) /
                               static_cast<double>(frequency.QuadPart));
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    printf("%s: %zu requests, median %.3f ms, fastest %.3f ms\n", name, milliseconds.size(),
           milliseconds[milliseconds.size() / 2], milliseconds.front());
    return 0;
}

// What the command line asked for.
struct request {
    std::string plugin_path;
    std::string command;
    std::string file, name, out_path;
    unsigned runs = 20;
};

// Parses the command line into `r`; returns -1 to go on, else the exit
// status (0 after --help).
int parse(int argc, char **argv, request &r)
{
    CLI::App app("A stand-in for the Tovrin player: loads an archive plug-in and drives one "
                 "operation.",
                 "tovrin-host");
    app.add_option("--plugin", r.plugin_path, "the plug-in module (default: tovrin-lzx.dll "
                                              "beside this program)");
    app.require_subcommand(1);
    app.allow_windows_style_options(false); // CLI11's default on Windows: /x would be an option
    app.fallthrough();
    auto command = [&](const char *name, const char *what) {
        CLI::App *sub = app.add_subcommand(name, what);
        sub->add_option("FILE", r.file, "the archive")->required();
        sub->final_callback([&r, name] { r.command = name; });
        return sub;
    };
    command("check", "is FILE an LZX archive?");
    command("list", "the names of its members, one per line");
    command("size", "a member's unpacked size")->add_option("NAME", r.name)->required();
    CLI::App *unpack = command("unpack", "a member's bytes, to OUT or standard output");
    unpack->add_option("NAME", r.name)->required();
    unpack->add_option("-o", r.out_path, "write to OUT")->type_name("OUT");
    command("test", "unpack every listed member by its listed name");
    CLI::App *time = command("time", "unpack a member N times: milliseconds per request");
    time->add_option("NAME", r.name)->required();
    time->add_option("N", r.runs, "requests, default 20")->check(CLI::Range(1u, 1000000u));
    app.add_subcommand("about", "show the plug-in's About box")->final_callback([&r] {
        r.command = "about";
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        fputs((app.get_subcommands().empty() ? app.help() : app.get_subcommands()[0]->help())
                  .c_str(),
              stdout);
        return 0;
    } catch (const CLI::ParseError &e) {
        fprintf(stderr, "tovrin-host: %s\ntry 'tovrin-host --help'\n", e.what());
        return EXIT_UNUSABLE;
    }
    return -1;
}

int run(const tovrin_archive_plugin &plugin, const request &r)
{
    const char *file = r.file.c_str(), *name = r.name.c_str();
    if (r.command == "check")
        return command_check(plugin, file);
    if (r.command == "list")
        return command_list(plugin, file);
    if (r.command == "size")
        return command_size(plugin, file, name);
    if (r.command == "unpack")
        return command_unpack(plugin, file, name, r.out_path.empty() ? nullptr : r.out_path.c_str());
    if (r.command == "test")
        return command_test(plugin, file);
    if (r.command == "time")
        return command_time(plugin, file, name, r.runs);
    plugin.about(nullptr);
    return 0;
}

// Every command but about names a file; one that cannot be opened is the
// user's mistake, not the plug-in's answer.
bool file_readable(const request &r)
{
    if (r.command == "about")
        return true;
    host_opened_file file(r.file.c_str());
    if (!file.is_open())
        fprintf(stderr, "tovrin-host: cannot open %s\n", r.file.c_str());
    return file.is_open();
}

} // namespace

int main(int argc, char **argv)
{
    _setmode(_fileno(stdout), _O_BINARY);

    request r;
    r.plugin_path = plugin_beside_program();
    int parsed = parse(argc, argv, r);
    if (parsed >= 0)
        return parsed;
    if (!file_readable(r))
        return EXIT_UNUSABLE;

    loaded_plugin module(r.plugin_path);
    if (!module.is_loaded())
        return complain("cannot load ", r.plugin_path.c_str());
    tovrin_get_interface_fn get_interface = module.get_interface();
    if (get_interface == nullptr)
        return complain("no export " TOVRIN_GET_INTERFACE_NAME " in ", r.plugin_path.c_str());
    const tovrin_archive_plugin *plugin = get_interface(0, host_serve_face);
    if (plugin == nullptr)
        return complain("the plug-in refused to start: ", r.plugin_path.c_str());

    int status = run(*plugin, r);
    fflush(stdout);
    return status;
}
