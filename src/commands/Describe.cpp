#include "commands/Describe.h"

namespace palimor {

SpriteDescription DescribeSprite(const std::string& /*SpritePath*/) {
  Raise(ErrInvalidArgument);
}

ImportPlan PlanImport(const std::string& /*SpritePath*/, const std::string& /*BitmapFolder*/) {
  return {};
}

SpriteFrame PlannedFrame(const FramePlan& /*Frame*/) {
  Raise(ErrInvalidArgument);
}

}  // namespace palimor
