// The table of the messages that name the package's build() methods, with
// the texts the pure implementation's calls raise.
#include "python/capi/type_messages.h"

namespace brevink::py {

std::string type_message_text(const EngineError& error) {
  switch (error.type_message()) {
    case TypeMessage::Text:
      break;
    case TypeMessage::PermissionBuildActions:
      return "brevink_auth.entities.permission.PermissionDefinition.build() got multiple values for keyword "
             "argument 'actions'";
    case TypeMessage::PermissionBuildSelf:
      return "PermissionDefinition.build() got multiple values for argument 'self'";
    case TypeMessage::RoleBuildSelf:
      return "RoleDefinition.build() got multiple values for argument 'self'";
    case TypeMessage::RoleBuildKeyword:
      return "brevink_auth.entities.role.RoleDefinition.build() got multiple values for keyword argument '" +
             error.text() + "'";
  }
  return error.text();
}

}  // namespace brevink::py
