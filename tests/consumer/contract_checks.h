/* The rows of slotkeep.h's contract a plain C host can check, shared by the
 * host built in the tree (tests/c_host) and the one built against the
 * installed SDK (tests/consumer). */
#ifndef CONTRACT_CHECKS_H
#define CONTRACT_CHECKS_H

/* Runs every check in stores made under `folder` (UTF-8, an existing
 * folder the checks may fill), with no store open. Prints each failed check
 * to stderr and answers how many failed. */
int contract_checks(const char* folder);

#endif
