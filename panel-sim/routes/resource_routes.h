#pragma once

// Each resource adds its routes to the router (routes/<resource>_routes.cpp, over
// state/<resource>_state.*); PanelSim adds them all.

#include "state/json_fields.h"

namespace sim {

class Router;
struct Allocation;
struct Variable;

void addSessionRoutes(Router& router);  // csrf cookie, login, register, logout, the account
void addAccountRoutes(Router& router);  // password, API keys
void addServerRoutes(Router& router);   // list, detail, resources, power, command, websocket
void addFileRoutes(Router& router);     // list, contents, write, delete, create folder
void addStartupRoutes(Router& router);  // variables and the start command
void addBackupRoutes(Router& router);   // paged list, create, one, delete, restore
void addDatabaseRoutes(Router& router); // list, create, delete
void addNetworkRoutes(Router& router);  // allocations, primary
void addSettingsRoutes(Router& router); // rename, reinstall
void addScheduleRoutes(Router& router); // schedules, their tasks, run now
void addActivityRoutes(Router& router); // the server's and the account's activity logs
void addSubuserRoutes(Router& router);  // the permission catalogue, a server's subusers

// Records that a server's detail shows as well as their own page.
Json allocationJson(const Allocation& a);
Json variableJson(const Variable& v);

} // namespace sim
