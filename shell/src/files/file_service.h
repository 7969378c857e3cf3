// The dive folder's file commands: list_md_files, read_text_file, write_text_file and
// remove_file, each confined to the authorised folder scope.
#pragma once

#include "core/command.h"

namespace velmora {

class FolderScope;

class FileService final : public Service {
 public:
  explicit FileService(const FolderScope& scope) : scope_(scope) {}
  void registerCommands(CommandTable& table) override;

 private:
  const FolderScope& scope_;
};

}  // namespace velmora
