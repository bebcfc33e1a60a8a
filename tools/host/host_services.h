/*
 * host_services.h - the player's side of the plug-in interface, stood in
 *
 * What the Tovrin player gives an archive plug-in: a face procedure that
 * hands out the file table (face 2) and the miscellaneous table (face 0).
 * Files are Win32 file handles; blocks come from the process heap and
 * belong to this program once the plug-in returns them.
 */
#ifndef TOVRIN_HOST_SERVICES_H
#define TOVRIN_HOST_SERVICES_H

#include <memory>

#include "tovrin_plugin.h"

const host_entry *WINAPI host_serve_face(uint32_t face);

/* Releases a block the plug-in handed over, as the player does. */
void host_release(void *block);

struct host_block_release {
    void operator()(void *block) const { host_release(block); }
};
template <typename element>
using host_block = std::unique_ptr<element, host_block_release>;

/* A file the host opened for one operation, positioned at its start. */
class host_opened_file {
public:
    explicit host_opened_file(const char *path);
    ~host_opened_file();
    host_opened_file(const host_opened_file &) = delete;
    host_opened_file &operator=(const host_opened_file &) = delete;

    bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
    host_file handle() const { return handle_; }

private:
    HANDLE handle_;
};

#endif /* TOVRIN_HOST_SERVICES_H */
