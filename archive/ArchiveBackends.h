// The opening of each kind of database behind OpenSettingsArchive: the SQLite file
// (SqliteArchive.cpp) and the PostgreSQL server (PostgresArchive.cpp), or their stand-ins in a
// build without the library (ArchiveUnavailable.cpp). Only names the archive's types, so that
// SettingsArchive.cpp can choose a kind without taking in what the kinds share.
#pragma once

#include <memory>
#include <string>

class SettingsArchive;
struct ArchiveOptions;
struct ArchiveStatus;

std::unique_ptr<SettingsArchive> OpenSqliteArchive(const std::string& path, const ArchiveOptions& options,
                                                   ArchiveStatus* status);
std::unique_ptr<SettingsArchive> OpenPostgresArchive(const std::string& address, const ArchiveOptions& options,
                                                     ArchiveStatus* status);
