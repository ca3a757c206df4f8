// The stand-in for a database library this build lacks: the Windows build has neither SQLite nor
// libpq, and a Linux build made without their development files has whichever was found. An
// archive of the missing kind is refused with ArchiveError::Unavailable, and the update goes on
// without it.
#include "archive/ArchiveSql.h"

#ifndef HENDLE_ARCHIVE_SQLITE
std::unique_ptr<SettingsArchive> OpenSqliteArchive(const std::string&, const ArchiveOptions&, ArchiveStatus* status) {
    *status = {ArchiveError::Unavailable, "this build has no SQLite"};
    return nullptr;
}
#endif

#ifndef HENDLE_ARCHIVE_POSTGRES
std::unique_ptr<SettingsArchive> OpenPostgresArchive(const std::string&, const ArchiveOptions&, ArchiveStatus* status) {
    *status = {ArchiveError::Unavailable, "this build has no PostgreSQL client"};
    return nullptr;
}
#endif
