/*
 * salvage_command.h - lzx test --salvage and lzx extract --salvage
 *
 * The archive is walked as every reading command walks it (member_walk.h),
 * and then unpacked by lzx_salvage_extract, which looks into what the
 * plain commands leave alone: merged groups whose stream or headers are
 * damaged, and bytes behind a damaged header. Every member the walk
 * reaches is reported as
 *   ok         verified by its header and data CRCs, reached as usual;
 *   recovered  verified by its CRCs, but found past damaged bytes or taken
 *              out of a merged group whose stream fails further on; or
 *              behind an entry header that fails its CRC, its bytes
 *              matching the data CRC that header gives (its name and
 *              attributes unverified);
 *   damaged    present, but its bytes (or its header) fail their CRC;
 *   lost       nothing to unpack (named when a header was readable);
 * and every run of bytes the walk skipped as a damaged region, with its
 * offsets. extract writes only ok and recovered members, and with
 * --keep-damaged the damaged ones under their name plus ".damaged", all
 * through the same target_folder as a plain extraction. The exit status
 * is 1 whenever anything was recovered, damaged, lost or failed, or a
 * damaged region was found: the archive is then not sound.
 */
#ifndef LZX_TOOL_SALVAGE_COMMAND_H
#define LZX_TOOL_SALVAGE_COMMAND_H

#include <ostream>

#include "commands.h"
#include "options.h"

namespace lzx_tool {

// test or extract with --salvage; returns the exit status. The library
// must be set up (lzx_init) already.
int run_salvage(reading_command command, const command_options &options, std::ostream &out,
                std::ostream &err);

} // namespace lzx_tool

#endif
