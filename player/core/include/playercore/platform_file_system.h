// The one place where the player and the desktop runtime touch the file
// system, the special folders and the registry values. Each user constructs
// its own instance; instances are not shared between threads.
//
// On Linux: POSIX file calls, the XDG folders, the freedesktop trash and the
// per-user registry store of the platform layer. All operations report
// failure by their result (false, null, -1) and never raise.
#pragma once

#include <cstdint>

#include "playercore/platform_path.h"

// A file opened by the file layer. Read and write return the bytes moved, or
// -1 on failure. Seek origins: 1 from the start, 2 from the end, any other
// value from the current position. destroy() closes the file.
class PlatformFileStream {
 public:
  explicit PlatformFileStream(int fd, const char* deleteOnClose = nullptr);
  ~PlatformFileStream();
  PlatformFileStream(const PlatformFileStream&) = delete;
  PlatformFileStream& operator=(const PlatformFileStream&) = delete;

  void destroy() { delete this; }
  int32_t position();
  int32_t size();
  int32_t seek(int32_t offset, int origin);
  int32_t read(void* buffer, int32_t count);
  int64_t position64();
  int64_t size64();
  int64_t seek64(int64_t offset, int origin);
  int32_t write(const void* buffer, int32_t count);
  bool setEndOfFile();
  // Seeks to the end, then writes.
  int32_t append(const void* buffer, int32_t count);

 private:
  int fd_;
  char* deleteOnClose_;
};

// Entry kinds of a listing.
enum ListingKind { kListingFile = 0, kListingFolder = 1, kListingDot = 2, kListingDotDot = 3 };

class DirectoryIterator;
class DriveIterator;

class PlatformFileSystem {
 public:
  PlatformFileSystem();
  virtual ~PlatformFileSystem();
  PlatformFileSystem(const PlatformFileSystem&) = delete;
  PlatformFileSystem& operator=(const PlatformFileSystem&) = delete;

  // Open flags of openFile.
  enum : uint32_t {
    kRead = 1,
    kWrite = 2,
    kOpenOrCreate = 0x10,
    kTruncateExisting = 0x20,
    kCreateOrTruncate = 0x30,
    kShareRead = 0x40,
    kDeleteOnClose = 0x80,
  };

  virtual PlatformFileStream* createTempFile();
  virtual PlatformFileStream* openForWrite(const PlatformPath& path, int mode);
  virtual PlatformFileStream* openForRead(const PlatformPath& path);
  virtual bool exists(const PlatformPath& path);
  virtual bool fileSize(const PlatformPath& path, uint32_t& out);
  virtual bool deleteFile(const PlatformPath& path);
  virtual bool moveFile(const PlatformPath& from, const PlatformPath& to);
  virtual bool fileTimes(const PlatformPath& path, double& created, double& modified);
  virtual DirectoryIterator* openListing(const PlatformPath& folder, int& kind, PlatformPath& name);
  virtual bool nextListingEntry(DirectoryIterator* it, int& kind, PlatformPath& name);
  virtual bool closeListing(DirectoryIterator* it);
  virtual bool playerDataFolder(PlatformPath& out);
  virtual bool currentDirectory(PlatformPath& out);
  virtual bool createDirectory(const PlatformPath& path);
  virtual bool removeDirectory(const PlatformPath& path);
  virtual bool storageName(const PlatformPath& path, PlatformPath& out);
  virtual bool fileSize64(const PlatformPath& path, uint32_t& low, uint32_t& high);
  virtual bool pathToUrl(const PlatformPath& path, PlatformPath& out);
  virtual bool urlToPath(const char* url, PlatformPath& out);
  virtual bool isDirectory(const PlatformPath& path);
  virtual bool isHidden(const PlatformPath& path);
  virtual PlatformFileStream* openFile(const PlatformPath& path, uint32_t flags);
  virtual bool userFolder(PlatformPath& out);
  virtual bool desktopFolder(PlatformPath& out);
  virtual bool documentsFolder(PlatformPath& out);
  virtual bool appDataFolder(PlatformPath& out);
  virtual bool tempFileName(PlatformPath& out);
  virtual bool createTempDirectory(PlatformPath& out);
  virtual bool copy(const PlatformPath& from, const PlatformPath& to, bool overwrite);
  virtual bool move(const PlatformPath& from, const PlatformPath& to, bool overwrite);
  virtual bool moveToTrash(const PlatformPath& path);
  virtual DriveIterator* listDrives(int& kind, PlatformPath& name);
  virtual bool nextDrive(DriveIterator* it, int& kind, PlatformPath& name);
  virtual bool closeDrives(DriveIterator* it);
  virtual bool canonicalPath(const PlatformPath& path, PlatformPath& out);
  virtual bool deleteTree(const PlatformPath& path);
  virtual bool setCurrentDirectory(const PlatformPath& path);

  // The whole file plus two zero bytes; null when it cannot be opened or
  // read in full, or does not fit in memory. Release with StrUtil::release.
  uint8_t* readWholeFile(const PlatformPath& path, uint32_t& outLength);
  // The file as UTF-8 text by its byte-order mark (ANSI code page without one).
  char* readTextFile(const PlatformPath& path);
  bool writeWholeFile(const PlatformPath& path, const void* data, uint32_t length, int mode);
  bool logsFolder(PlatformPath& out);
  bool createParentDirectory(const PlatformPath& path);
  bool writeLogFile(const char* name, const char* text, int mode);
  // The file name of the loaded module that contains the address.
  bool moduleFileName(const void* addressInModule, PlatformPath& out);
  bool systemDirectory(PlatformPath& out);
  bool homeFolder(PlatformPath& out);
  bool readRegistryString(int root, const char* keyPath, const char* valueName, PlatformPath& out);
  bool readRegistryDword(int root, const char* keyPath, const char* valueName, uint32_t& out);
  bool loadErrorDialogSize(uint32_t& width, uint32_t& height);
  bool saveErrorDialogSize(uint32_t width, uint32_t height);
  bool launchProgram(const PlatformPath& path, int waitMilliseconds);
  bool markDownloadedFile(const PlatformPath& localPath, const char* source);
  // The UTF-16 form given to the wide file functions (the path itself here).
  const char16_t* longPath(const PlatformPath& path) { return path.wide(); }

 private:
  PlatformPath currentPath_;
  PlatformPath appData_;
  PlatformPath playerData_;
  bool appDataKnown_ = false;
};
