/*
 * Integrates damage cross-sections over x for two displacement models at once, the standard NRT
 * one and arc-dpa, and reads the arc-dpa parameters b and c from text. The rates first need the
 * two x values at which the damage energy reaches Ed and the efficiency threshold, found by
 * bisection. From the first to the second a recoil counts as one displacement in both models;
 * above it the integrands are evaluated in batches, with the efficiency xi applied to the arc-dpa
 * one only. Parameters reach the table through its setter, either from the built-in elements or
 * from a text whose lines are all valid.
 */
#include "physics/arc.h"

#include <algorithm>
#include <bit>
#include <charconv>

#include "physics/integrands.h"
#include "physics/integration.h"

namespace korvex {

arc_table arc_table::built_in() {
  // K. Nordlund et al., "Improving atomic displacement and replacement calculations with
  // physically realistic damage models", Nature Communications 9, 1084 (2018), Table 1; fitted
  // with Ed 40 eV (Fe), 33 eV (Cu) and 70 eV (W).
  arc_table t;
  // With b negative the power term of xi dies away as the damage energy grows, so xi falls towards
  // c, here 0.286.
  t.set(26, {-0.568, 0.286});
  t.set(29, {-0.68, 0.16});
  t.set(74, {-0.56, 0.12});
  return t;
}

// z is the index itself and is not checked here, so the caller must have validated it, as
// read_line does. A second call for the same z replaces the first.
void arc_table::set(std::int32_t z, arc_parameters p) {
  parameters_[static_cast<std::size_t>(z)] = p;
  known_[static_cast<std::size_t>(z)] = true;
}

namespace {

// The carriage return counts as blank so that lines ending in CR LF read the same; the newline is
// absent because the text is already split on it.
bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The fields of a line without its comment.
std::vector<std::string_view> fields_of(std::string_view line) {
  // Without a '#', find gives npos and substr keeps the whole line.
  line = line.substr(0, line.find('#'));
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && blank(line[at])) ++at;
    std::size_t end = at;
    while (end < line.size() && !blank(line[end])) ++end;
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

// True only if the entire text is one number: "26.0" fails as an integer because parsing stops at
// the point, and a value out of range fails through ec.
template <class T>
bool whole_number(std::string_view text, T& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;  // from_chars takes no plus sign
  auto [ptr, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && ptr == last && first != last;
}

// The parameters of one line of fields, or the reason it is refused.
std::string read_line(const std::vector<std::string_view>& fields, std::int32_t& z,
                      arc_parameters& p) {
  if (fields.size() != 3) {
    return "it has " + std::to_string(fields.size()) + " field" + (fields.size() == 1 ? "" : "s") +
           ", not the three Z b c";
  }
  auto quoted = [](std::string_view s) {
    std::string q(1, '\'');
    q.append(s);
    q.push_back('\'');
    return q;
  };
  if (!whole_number(fields[0], z) || !arc_table::valid(z)) {
    return "Z " + quoted(fields[0]) + " is no atomic number from 1 to 118";
  }
  // from_chars also accepts "inf" and "nan", hence the test for a finite value.
  if (!whole_number(fields[1], p.b) || !std::isfinite(p.b) || p.b > 0) {
    return "b " + quoted(fields[1]) + " is no number of 0 or less";
  }
  if (!whole_number(fields[2], p.c) || !std::isfinite(p.c) || p.c < 0 || p.c > 1) {
    return "c " + quoted(fields[2]) + " is no number from 0 to 1";
  }
  return {};
}

}  // namespace

// The power is monotonic in the damage energy, so testing it at the threshold and at the top
// covers everything between. A top below the threshold is raised to it.
bool arc_efficiency_computable(const arc_parameters& p, const Ed1& ed1, double top) {
  const arc_efficiency a = make_arc_efficiency(p, ed1);
  const auto normal = [](double v) { return std::isnormal(v); };
  // With c equal to 1 a zero factor is accepted, since xi is then the constant 1.
  const auto normal_or_none = [&p, &normal](double v) { return normal(v) || (p.c == 1 && v == 0); };
  const double at_top = numeric::pow(std::max(top, a.threshold), p.b);
  // Beside a c above 0 a falling part below the normal doubles is nothing; with c 0 it is xi.
  return normal(numeric::pow(a.threshold, p.b)) && normal_or_none(a.factor) && normal(at_top) &&
         (p.c > 0 || normal(a.factor * at_top));
}

// Either output may be null and is then skipped. ftrn must not overlap f when arc is wanted too,
// because the arc loop reads f again after ftrn has been written.
void arc_many(const double* f, const double* x, std::size_t n, const Nrt1& nrt1, const Ed1& ed1,
              const Nrt2& nrt2, const arc_efficiency& a, numeric::pow_form pow, double* arc,
              double* ftrn) {
  constexpr std::size_t chunk = 64;
  const double td = nrt_threshold(ed1);
  for (std::size_t start = 0; start < n; start += chunk) {
    // The temporaries hold 64 points, so n = 150 runs as 64, 64 and 22.
    const std::size_t m = std::min(chunk, n - start);
    std::array<double, chunk> tk, clamped, three_quarters, one_sixth_power, nu, tdam, power;
    recoil_powers(x + start, m, nrt2, td, pow, tk.data(), clamped.data(), three_quarters.data(),
                  one_sixth_power.data());
    for (std::size_t i = 0; i < m; ++i) {
      const double denominator =
          nrt_denominator(clamped[i], three_quarters[i], one_sixth_power[i], nrt1);
      nu[i] = ((nrt_efficiency / td) * clamped[i]) / denominator;
      tdam[i] = clamped[i] / denominator;
    }
    if (ftrn != nullptr) {
      for (std::size_t i = 0; i < m; ++i)
        ftrn[start + i] = ftrn_from_nu(f[start + i], nu[i], tk[i]);
    }
    if (arc == nullptr) continue;
    // Powers are taken for the whole chunk; those below the threshold are discarded by the next
    // loop, where xi is 1.
    numeric::pow_many(pow, tdam.data(), m, a.p.b, power.data());
    for (std::size_t i = 0; i < m; ++i) {
      const double xi = tdam[i] >= a.threshold ? a.factor * power[i] + a.p.c : 1.0;
      arc[start + i] = (f[start + i] * (nu[i] * xi)) / (tk[i] / 1000);
    }
  }
}

namespace {

// A bisection of x_of_damage_energies on the bits of x: below `low` the damage energy stays under
// the target, at `high` it has reached it.
struct bisection {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  // Positive doubles are ordered like their bits, so a gap of 1 means neighbouring doubles and
  // nothing is left to search. From low 0 and high 5, a target first reached at 3 gives (2, 5),
  // then (2, 3), and stops.
  bool open() const { return high - low > 1; }
  std::uint64_t middle() const { return low + (high - low) / 2; }
  void step(bool reached) {
    if (reached) {
      high = middle();
    } else {
      low = middle();
    }
  }
  bool operator==(const bisection&) const = default;
};

}  // namespace

// Relies on the damage energy not falling as x grows; each result is then the smallest positive
// double that reaches its target. A target not reached even at upper stays empty.
std::array<std::optional<double>, 2> x_of_damage_energies(const std::array<double, 2>& tdam,
                                                          double upper, const Nrt1& nrt1,
                                                          const Nrt2& nrt2) {
  std::array<std::optional<double>, 2> found;
  // Written as a negation so that a NaN upper is refused as well.
  if (!(upper > 0)) return found;
  auto damage_at = [&](std::uint64_t x) {
    return damage_energy(recoil_kev(std::bit_cast<double>(x), nrt2), nrt1);
  };
  const double at_upper = damage_at(std::bit_cast<std::uint64_t>(upper));
  std::array<bisection, 2> b;
  std::array<bool, 2> searching{};
  for (std::size_t s = 0; s < 2; ++s) {
    searching[s] = at_upper >= tdam[s];
    b[s].high = std::bit_cast<std::uint64_t>(upper);
  }
  for (;;) {
    std::array<bool, 2> open{};
    for (std::size_t s = 0; s < 2; ++s) open[s] = searching[s] && b[s].open();
    if (!open[0] && !open[1]) break;
    // The brackets stay identical until one middle point separates the targets, so the shared
    // early steps cost one evaluation instead of two.
    if (open[0] && open[1] && b[0] == b[1]) {
      // Both at the same step: one damage energy for both.
      const double damage = damage_at(b[0].middle());
      for (std::size_t s = 0; s < 2; ++s) b[s].step(damage >= tdam[s]);
      continue;
    }
    for (std::size_t s = 0; s < 2; ++s) {
      if (open[s]) b[s].step(damage_at(b[s].middle()) >= tdam[s]);
    }
  }
  for (std::size_t s = 0; s < 2; ++s) {
    if (searching[s]) found[s] = std::bit_cast<double>(b[s].high);
  }
  return found;
}

std::optional<double> x_of_damage_energy(double tdam, double upper, const Nrt1& nrt1,
                                         const Nrt2& nrt2) {
  // Equal targets keep both bisections identical, so the second one adds no evaluations.
  return x_of_damage_energies({tdam, tdam}, upper, nrt1, nrt2)[0];
}

namespace {

// The integrals from lower to upper by the arc-dpa rule, in pieces between the bounds where the
// stopping function jumps (those of the Burenkov et al. ranges), the pieces added in order.
template <std::size_t K, class F>
std::array<double, K> arc_integral(double lower, double upper, const stopping_form& form,
                                   F&& integrands, std::uint64_t& evaluations, job_sharing* share) {
  std::array<double, K> sum{};
  double start = lower;
  auto piece = [&](double end) {
    std::array<std::int32_t, K> failure{};
    const std::array<double, K> part =
        naigus_joint_batched<K>(start, end, integrands, 0.0, arc_pass_limit, failure, evaluations,
                                arc_relative_tolerance, share);
    for (std::size_t q = 0; q < K; ++q) sum[q] = sum[q] + part[q];
    // The next piece begins where this one ended, which leaves neither gap nor overlap.
    start = end;
  };
  if (!form.lns()) {
    // The bounds have to come in ascending order, since one below the advanced start is skipped.
    // Bounds at or outside the limits make no piece.
    for (double bound : fbur_bounds) {
      if (bound > start && bound < upper) piece(bound);
    }
  }
  piece(upper);
  return sum;
}

}  // namespace

arc_integrals arc_rates(const stopping_form& form, const Nrt1& nrt1, const Ed1& ed1,
                        const arc_parameters& parameters, const Nrt2& nrt2, double xm,
                        std::uint64_t& evaluations, numeric::pow_form pow, job_sharing* share) {
  arc_integrals rates;
  const arc_efficiency efficiency = make_arc_efficiency(parameters, ed1);
  // The factor 1000 brings Ed to the unit of the damage energy. For Ed = 40 eV the targets are 40
  // eV and 2 * 40 / 0.8 = 100 eV, where the NRT count 0.8 * 100 / 80 is exactly 1.
  const auto [x_ed, x_split] =
      x_of_damage_energies({ed1.ed * 1000, efficiency.threshold}, xm, nrt1, nrt2);
  // No recoil up to xm reaches Ed, so there is nothing to integrate.
  if (!x_ed) return rates;

  // One displacement per recoil: the cross-section from T_dam = Ed to T_dam = 2 Ed / 0.8.
  auto one = [&](const double* x, std::size_t count, const std::array<bool, 1>&,
                 batch_values<1>& v) {
    stopping_f_many(x, count, form, pow, v[0].data());
    // Works in place: v[0] holds the stopping function on entry and the cross-section afterwards.
    cs_many(v[0].data(), x, count, nrt2, pow, v[0].data());
  };
  // If the threshold is not reached by xm, this single range extends to xm and is the whole result
  // for both models.
  const double single =
      arc_integral<1>(*x_ed, x_split.value_or(xm), form, one, evaluations, share)[0];
  rates.standard_nrt = single;
  rates.arc = single;
  if (!x_split) return rates;

  // Above: 0.8 T_dam / (2 Ed) displacements, and as many times xi for arc-dpa.
  auto above = [&](const double* x, std::size_t count, const std::array<bool, 2>& active,
                   batch_values<2>& v) {
    // Sized for one batch, so count must not exceed batch_points.
    std::array<double, batch_points> f;
    stopping_f_many(x, count, form, pow, f.data());
    // Index 0 is the standard NRT integral and 1 the arc-dpa one; an integral no longer active
    // gets a null pointer and its work is skipped.
    arc_many(f.data(), x, count, nrt1, ed1, nrt2, efficiency, pow,
             active[1] ? v[1].data() : nullptr, active[0] ? v[0].data() : nullptr);
  };
  const std::array<double, 2> many = arc_integral<2>(*x_split, xm, form, above, evaluations, share);
  rates.standard_nrt = rates.standard_nrt + many[0];
  rates.arc = rates.arc + many[1];
  return rates;
}

std::vector<arc_file_error> read_arc_parameters(std::string_view text, arc_table& table) {
  std::vector<arc_file_error> errors;
  // Lines are applied to a copy, so a single bad line leaves the caller's table untouched while
  // the errors of all lines are still collected. Elements not named in the text keep their
  // entries.
  arc_table read = table;
  std::int64_t number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop for
    // ever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before blank and comment lines are skipped, so reported numbers match the text,
    // starting at 1.
    ++number;
    std::vector<std::string_view> fields = fields_of(line);
    if (fields.empty()) continue;
    std::int32_t z = 0;
    arc_parameters p;
    std::string reason = read_line(fields, z, p);
    if (reason.empty()) {
      read.set(z, p);
    } else {
      errors.push_back({number, reason});
    }
  }
  if (errors.empty()) table = read;
  return errors;
}

}  // namespace korvex
