#pragma once
// Whether an archive is whole before it goes to a receiver or counts as a backup: every
// tar header's checksum holds, every member's data is there, the end-of-archive block
// comes, and for a gzip-compressed archive the stream ends with a CRC that holds.
#include <cstdint>
#include <string>
#include <vector>

namespace boxdeck {

// 0 when `path` is a whole tar archive with at least one member; the member names (as
// stored, "var/…") go to `members` when given. Otherwise -1 with the reason in `why`.
int CheckTarArchive(const std::string& path, std::string& why, std::vector<std::string>* members = nullptr);

// The same for a gzip-compressed tar archive that starts at byte `offset` of `path` and
// runs to its end (the var part of a combined backup file starts at 8392768).
int CheckGzipTarArchive(const std::string& path, std::uint64_t offset, std::string& why,
                        std::vector<std::string>* members = nullptr);

// A var archive is unpacked over the receiver's root: 0 when it is a whole gzip tar
// whose members all lie under "var/" (no absolute names, no ".."); -1 with `why`.
int CheckVarArchive(const std::string& path, std::uint64_t offset, std::string& why);

// 0 when the members hold at least one channel file ("var/tuxbox/config/enigma/services*"
// or "var/tuxbox/config/enigma/*bouquet*", as tar stores what the backup packs).
int CheckChannelMembers(const std::vector<std::string>& members, std::string& why);

}  // namespace boxdeck
