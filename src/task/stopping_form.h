// The form of the nuclear stopping function f(x), x = t^1/2, that a run uses: the LNS analytic
// form with one of its built-in parameter sets, or the piecewise fit of Burenkov et al. It is
// chosen once from the selector idsdt of the run parameters and then only asked: which form it is,
// its parameters, its name and the lines that show it. The selector is judged here and nowhere
// else.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "task/records.h"

namespace korvex {

enum class stopping_kind : std::int32_t { lns, burenkov };

struct stopping_form {
  stopping_kind kind = stopping_kind::lns;
  Aux1 aux1;        // the LNS parameters as chosen (zero with Burenkov et al.)
  Jupiter jupiter;  // the LNS form in evaluated shape (zero with Burenkov et al.)

  bool lns() const { return kind == stopping_kind::lns; }
  // The selector as the chosen form leaves it: 0 the LNS form, 1 Burenkov et al.
  std::int32_t idsdt() const;
  // "LNS form" or "Burenkov et al. form".
  std::string_view name() const;
  // The console line in front of a pair's lines.
  std::string_view console_line() const;
  // The format text of the last header line of a result file; the LNS form's takes Lambda, m and
  // q (aux1), the other form's no value.
  std::string_view header_format() const;
};

// The form of the selector as read: 1 the Burenkov et al. form; 0 and 10 to 15 the LNS form with
// the built-in parameter set of that selector; none for any other value.
std::optional<stopping_form> choose_stopping_form(std::int32_t idsdt);

}  // namespace korvex
