/* The rows of slotkeep.h's contract a plain C host can check, shared by the
 * host built in the tree (tests/c_host) and the one built against the
 * installed SDK (tests/consumer). */
#ifndef CONTRACT_CHECKS_H
#define CONTRACT_CHECKS_H

/* Runs every check in stores made under `folder` (UTF-8, an existing
 * folder the checks may fill), with no store open. Prints each failed check
 * to stderr and answers how many failed. */
int contract_checks(const char* folder);

struct sk_store;

/* Updates `store` until nothing is pending; 0 when a step failed or the
 * step limit (far more steps than any operation of the checks needs: the
 * directory store answers within one step, a chunk moves per step) was
 * reached, which means a hang. */
int run_until_idle(struct sk_store* store);

#endif
