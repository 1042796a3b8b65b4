/*
 * Gives the functions of air.h out-of-line bodies by forwarding to the forms templates, taking the
 * Checked policy wherever a template needs one.
 */
#include "formulas/air.h"

#include "formulas/air_forms.h"
#include "formulas/checking.h"

namespace valdenta {

double getRho(double Ta, double P, double e) { return forms::getRho(Ta, P, e); }

double getCp(double T) { return forms::getCp(T); }

double getLv(double T) { return forms::getLv(T); }

// getQsat and getEfromRh reach the same checked instantiation inside forms, not through this
// function.
double getEsat(double T) { return forms::getEsat<Checked>(T); }

double getQsat(double T, double P) { return forms::getQsat<Checked>(T, P); }

double getQ(double e, double P) { return forms::getQ(e, P); }

double getE(double q, double P) { return forms::getE(q, P); }

double getEfromRh(double f, double T) { return forms::getEfromRh<Checked>(f, T); }

}  // namespace valdenta
