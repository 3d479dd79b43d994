// The method descriptions of the module's functions, each defined beside the
// function it describes; the module adds them in the order of its table.
#pragma once

#include "python/capi/method_table.h"

namespace brevink::py {

extern PyMethodDef make_resource_def;
extern PyMethodDef resources_built_def;
extern PyMethodDef rebuild_def;
extern PyMethodDef rebuild_resource_def;
extern PyMethodDef build_role_def;
extern PyMethodDef build_permission_def;
extern PyMethodDef auth_roles_def;
extern PyMethodDef assert_every_def;
extern PyMethodDef filter_roles_def;
extern PyMethodDef filter_one_role_def;
extern PyMethodDef arg_matches_def;
extern PyMethodDef check_wildcard_def;
extern PyMethodDef cache_clear_def;
extern PyMethodDef configure_caches_def;
extern PyMethodDef cache_info_def;
extern PyMethodDef parse_permission_args_def;
extern PyMethodDef parse_permission_def;
extern PyMethodDef parse_body_def;
extern PyMethodDef parse_sub_role_def;
extern PyMethodDef parse_role_def;
extern PyMethodDef load_resources_def;
extern PyMethodDef load_roles_def;
extern PyMethodDef yaml_load_def;
extern PyMethodDef check_enums_def;

}  // namespace brevink::py
