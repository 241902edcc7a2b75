// palimor-cli's commands without side effects: `info` shows what a sprite file holds and
// `import --dry-run` what an import would do, as text tables or as JSON (Json.h).
#pragma once

#include <string>

#include "commands/Commands.h"

namespace palimor::cli {

// How the output is given: a table and summary lines, or one JSON object.
enum class OutputForm { Text, Json };

// Shows DescribeSprite(Sprite) on standard output. Succeeded, or Failed after the error
// report on standard error.
CommandOutcome ShowSpriteDescription(const std::string& Sprite, OutputForm Form);

// Shows PlanImport(Sprite, Folder) on standard output, and on standard error the error
// report the import would show. Returns how RunImport would end: Succeeded, Failed, Warned
// (of pictures in other formats) or NothingDone.
CommandOutcome ShowImportPlan(const std::string& Sprite, const std::string& Folder,
                              OutputForm Form);

}  // namespace palimor::cli
