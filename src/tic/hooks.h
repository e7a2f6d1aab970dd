// The sysop's commands of ACCEPT and FILED, run by the batch. Not part of
// the interface.
#pragma once

#include <string>

#include "intake.h"
#include "vantok/events.h"
#include "vantok/settings.h"
#include "vantok/tic.h"

namespace vantok::intake {

// Runs the area's ACCEPT command for the received file open in plan.file,
// that descriptor its standard input: filed when there is none or it
// exits 0 (the batch goes on); refused when it exits otherwise or runs past
// HOOKTIME; kept when it cannot be started.
verdict accept_file(const settings& s, const std::string& ticket,
                    const struct ticket& t, ticket_plan& plan);
// Runs the area's FILED command for a filed entry; a failure is told to
// ev and changes nothing.
void filed_hook(const settings& s, const entry& e, const events& ev);

}  // namespace vantok::intake
