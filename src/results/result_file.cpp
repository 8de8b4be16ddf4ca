#include "results/result_file.h"

#include "task/records.h"
#include "task/units.h"
#include "textio/textio.h"

namespace korvex {

void open_result_file(const text12& name, const pair_constants& pair, const Zaeff& zaeff,
                      std::int32_t idsdt, const Aux1& aux1) {
  if (same_file_as_unit(name.view(), input_unit)) {
    fail_open(result_unit, name.view(), "the result file is the input file");
  }
  if (same_file_as_unit(name.view(), check_unit)) {
    fail_open(result_unit, name.view(), "the result file is the check file");
  }
  open_unit(result_unit, name.view());

  write_fmt(
      result_unit,
      "(2F6.1,5X,2F6.1,'    Z1, A1 + Z2,A2  for Zeff,Aeff=',2F6.1,'      (7 lines:comments)')",
      {pair.z1, pair.a1, pair.z2, pair.a2, zaeff.zeff, zaeff.aeff});
  write_fmt(result_unit,
            "(' 1 col: energy',/,' 2 col: N0 * ( Int[Ed to Tmax] nu(T)sig(T)dt )  (units: "
            "1/cm)',/,' 3 col: N0 * ( Int[ 0 to Tmax]   T* sig(T)dt )  (units: MeV/cm)',/,' 4 "
            "col: N0 * ( Int[ 0 to Ed  ]   T* sig(T)dt )  (units: MeV/cm)',/,' 5 col: N0 * ( "
            "Int[Ed to Tmax]   T* sig(T)dt )  (units: MeV/cm)',/,' 6 col:      ( Int[Ed to "
            "Tmax]   sig(T)dt    )  (units: barn  )')");
  if (idsdt == 0) {
    write_fmt(result_unit,
              "(' LNS  F(t1/2) FUNCTION IS USED.    Lambda=',F6.3,'  m=',F6.3,'  q=',F6.3)",
              {aux1.lambda, aux1.m, aux1.q});
  } else {
    write_fmt(result_unit, "(' BURENKOV ET AL F(t1/2) FUNCTION IS USED  ')");
  }
}

void write_result_line(double energy, const point_values& columns) {
  write_fmt(result_unit, "(6g12.5)",
            {energy, columns[0], columns[1], columns[2], columns[3], columns[4]});
}

void close_result_file() {
  close_unit(result_unit);
}

}  // namespace korvex
