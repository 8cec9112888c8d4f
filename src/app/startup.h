// The program's life: find the data folder, make sure only one copy runs (or hand
// the browser to the running one), open the log and the database, bring the data
// up to date, serve the browser interface on a loopback port until the operator
// ends the program, then clean up. Fatal start-up errors end the process with
// status 1 and a message for the operator.
#pragma once

int runApplication();
