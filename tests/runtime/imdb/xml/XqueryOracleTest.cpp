// XQuery statements compared with an independent engine: basex (Debian)
// runs the standard form of each query on the same document in one
// process, and the rows of the in-memory database must give the same items
// in the same order. The dialect's own forms are checked against their
// expected answers in XqueryTest.cpp.
//
// Where the two differ by definition, no case asks:
// - avg over no values (a path's, a LET's) gives 0 here, the empty sequence
//   in basex; sum gives 0 in both. The tuple average of no values stays
//   null, as basex's empty sequence.
// - sqlcount counts the value tuples, a tuple without a value among them.
// - An element without text has no value here: the aggregates skip it, and
//   basex fails to read the empty text as a number.
// - max and min of a path without a node test compare the texts' lengths
//   here: their values are asked for as numbers.
// - A RETURN item of a path that a tuple lacks gives NULL in that tuple's
//   row (a row per tuple); basex gives no item.
// - A "*" step matches the steps below it as well.
// - The predicates of one step all test the same node: in [a][2] the
//   position counts among all the step's nodes, not among those [a] kept.
// - count((FOR ...)) in RETURN is the tuple count, as sqlcount; a LET of the
//   subselect counts per tuple. A subselect as a RETURN item gives its values
//   joined; text between RETURN items stands as it is ("+" joins nothing).
// - contains() is no function here: LIKE '%...%' asks the same.
// - NOT $b/x (and NOT($b/x)) asks for an x without text; that no x is there
//   is asked by $b/x/name() = NULL.
#include "tests/runtime/imdb/xml/XmlTestSupport.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

using namespace xmltest;
using Lines = std::vector<std::string>;

const char* kLibrary = R"(<?xml version="1.0" encoding="UTF-8"?>
<library name="city">
  <book year="2001" id="b1"><title>Alpha &amp; Omega</title><price>30</price><author>Ann</author><author>Bob</author>
    <chapter no="1"><title>Start</title><pages>12</pages></chapter>
    <chapter no="2"><title>End</title><pages>30</pages></chapter>
  </book>
  <book year="1999" id="b2"><title>Beta</title><price>12.5</price><author>Cid</author>
    <chapter no="1"><title>Only</title><pages>7</pages></chapter>
  </book>
  <book year="2005" id="b3"><title>Gamma</title><price>45</price><author>Ann</author></book>
  <magazine id="m1"><title>Delta</title><price>4</price></magazine>
  <book year="2010" id="b4"><title>Epsilon</title><price>22</price><author>Dan</author><author>Eve</author><author>Ann</author></book>
</library>
)";

struct Case {
    const char* ours;  // the dialect, over the table D
    const char* standard;  // XQuery over $d, the document node
};

const Case kCases[] = {
    {"FOR $b IN D/library/book RETURN $b/title/text()", "for $b in $d/library/book return $b/title/text()"},
    {"FOR $b IN D/library/book RETURN $b/title", "for $b in $d/library/book return $b/title"},
    {"FOR $b IN D/library/book WHERE $b/price > 20 RETURN $b/title/text()",
     "for $b in $d/library/book where $b/price > 20 return $b/title/text()"},
    {"FOR $b IN D/library/book WHERE $b/price <= 22 RETURN $b/@id/text()",
     "for $b in $d/library/book where $b/price <= 22 return string($b/@id)"},
    {"FOR $b IN D/library/book WHERE $b/@year = '1999' RETURN $b/title/text()",
     "for $b in $d/library/book where $b/@year = '1999' return $b/title/text()"},
    {"FOR $b IN D/library/book WHERE $b/author = 'Ann' RETURN $b/title/text()",
     "for $b in $d/library/book where $b/author = 'Ann' return $b/title/text()"},
    {"FOR $b IN D/library/book WHERE $b/author <> 'Ann' RETURN $b/title/text()",
     "for $b in $d/library/book where $b/author != 'Ann' return $b/title/text()"},
    {"FOR $b IN D/library/book RETURN {count($b/author)}", "for $b in $d/library/book return count($b/author)"},
    {"FOR $b IN D/library/book WHERE count($b/author) > 1 RETURN $b/title/text()",
     "for $b in $d/library/book where count($b/author) > 1 return $b/title/text()"},
    {"FOR $b IN D/library/book[2] RETURN $b/title/text()", "for $b in $d/library/book[2] return $b/title/text()"},
    {"FOR $b IN D/library/book[price > 20] RETURN $b/title/text()",
     "for $b in $d/library/book[price > 20] return $b/title/text()"},
    {"FOR $b IN D/library/book[author = 'Ann'][price < 40] RETURN $b/@id/text()",
     "for $b in $d/library/book[author = 'Ann'][price < 40] return string($b/@id)"},
    {"FOR $b IN D/library/book RETURN $b/author[1]/text()", "for $b in $d/library/book return $b/author[1]/text()"},
    {"FOR $b IN D/library/book, $a IN $b/author RETURN $a/text()",
     "for $b in $d/library/book, $a in $b/author return $a/text()"},
    {"FOR $b IN D/library/book, $c IN $b/chapter WHERE $c/pages > 10 RETURN $b/@id/text(), $c/title/text()",
     "for $b in $d/library/book, $c in $b/chapter where $c/pages > 10 return concat(string($b/@id), '|', $c/title)"},
    {"LET $b := D/library/book RETURN {count($b)}", "let $b := $d/library/book return count($b)"},
    {"LET $p := sum(D/library/book/price) RETURN {$p}", "sum($d/library/book/price)"},
    {"LET $p := max(D/library/book/price) RETURN {$p}", "max($d/library/book/price)"},
    {"LET $p := min(D/library/*/price) RETURN {$p}", "min($d/library/*/price)"},
    // Over no values MIN and MAX give the empty sequence, never their start
    // values; the dialect shows it as NULL.
    {"LET $p := max(D/library/book/weight) RETURN {$p}",
     "let $p := max($d/library/book/weight) return if (empty($p)) then 'NULL' else $p"},
    {"LET $p := min(D/library/book/weight) RETURN {$p}",
     "let $p := min($d/library/book/weight) return if (empty($p)) then 'NULL' else $p"},
    {"FOR $b IN D/library/book LET $m := max($b/chapter/pages) RETURN $b/title/text(), {$m}",
     "for $b in $d/library/book let $m := max($b/chapter/pages) "
     "return concat($b/title, '|', if (empty($m)) then 'NULL' else $m)"},
    {"FOR $b IN D/library/book LET $m := min($b/chapter/pages) RETURN $b/title/text(), {$m}",
     "for $b in $d/library/book let $m := min($b/chapter/pages) "
     "return concat($b/title, '|', if (empty($m)) then 'NULL' else $m)"},
    {"FOR $b IN D/library/book LET $n := count($b/chapter) RETURN $b/title/text(), {$n}",
     "for $b in $d/library/book let $n := count($b/chapter) return concat($b/title, '|', $n)"},
    {"FOR $b IN D/library/book WHERE $b/price > 40 OR $b/price < 20 RETURN $b/title/text()",
     "for $b in $d/library/book where $b/price > 40 or $b/price < 20 return $b/title/text()"},
    {"FOR $b IN D/library/book WHERE $b/price > 10 AND $b/@year < '2005' RETURN $b/title/text()",
     "for $b in $d/library/book where $b/price > 10 and $b/@year < '2005' return $b/title/text()"},
    {"FOR $b IN D/library/book WHERE $b/title IN ('Beta', 'Gamma') RETURN $b/@year/text()",
     "for $b in $d/library/book where $b/title = ('Beta', 'Gamma') return string($b/@year)"},
    {"FOR $b IN D/library/book RETURN $b/title/text() ORDER BY 1",
     "for $b in $d/library/book order by $b/title return $b/title/text()"},
    {"FOR $b IN D/library/book RETURN $b/title/text() ORDER BY 1 DESC",
     "for $b in $d/library/book order by $b/title descending return $b/title/text()"},
    {"FOR $b IN D/library/book RETURN <item>{$b/price/text()}</item>",
     "for $b in $d/library/book return <item>{$b/price/text()}</item>"},
    {"FOR $c IN D/library/book/chapter RETURN $c/title", "for $c in $d/library/book/chapter return $c/title"},
    {"FOR $b IN D/library/magazine RETURN $b/title/text(), $b/price/text()",
     "for $b in $d/library/magazine return concat($b/title, '|', $b/price)"},
    {"FOR $b IN D/library/book WHERE $b/chapter/pages = 30 RETURN $b/title/text()",
     "for $b in $d/library/book where $b/chapter/pages = 30 return $b/title/text()"},
    {"FOR $b IN D/library/book RETURN {name($b)}", "for $b in $d/library/book return name($b)"},
    {"FOR $b IN D/library RETURN {count($b/book)}", "count($d/library/book)"},
    {"FOR $b IN D/library/book/chapter[@no = '2'] RETURN $b/pages/text()",
     "for $b in $d/library/book/chapter[@no = '2'] return $b/pages/text()"},
    {"FOR $b IN D/library/book RETURN {$b/price/real() * 2}", "for $b in $d/library/book return $b/price * 2"},
    {"FOR $a IN D/library/book, $b IN D/library/book WHERE $a/author = $b/author AND $a/@id < $b/@id "
     "RETURN $a/@id/text(), $b/@id/text()",
     "for $a in $d/library/book, $b in $d/library/book where $a/author = $b/author and $a/@id < $b/@id "
     "return concat(string($a/@id), '|', string($b/@id))"},
    {"FOR $t IN (FOR $b IN D/library/book RETURN $b/title) RETURN $t/text()",
     "for $t in (for $b in $d/library/book return $b/title) return $t/text()"},
    {"FOR $b IN D/library/book LET $a := $b/author RETURN {count($a)}",
     "for $b in $d/library/book let $a := $b/author return count($a)"},
    {"FOR $b IN D/library/book RETURN $b/author[last()]/text()",
     "for $b in $d/library/book return $b/author[last()]/text()"},
    {"FOR $b IN D/library/book[@year > '2000'] RETURN $b/title/text()",
     "for $b in $d/library/book[@year > '2000'] return $b/title/text()"},
    {"FOR $b IN D/library/book LET $s := sum($b/chapter/pages) RETURN {$s}",
     "for $b in $d/library/book let $s := sum($b/chapter/pages) return $s"},
    {"FOR $b IN D/library/book WHERE $b/price > 20 RETURN {count($b/chapter)}, $b/price/text()",
     "for $b in $d/library/book where $b/price > 20 return concat(count($b/chapter), '|', $b/price)"},
    {"FOR $b IN D/library/* WHERE $b/price < 20 RETURN {name($b)}",
     "for $b in $d/library/* where $b/price < 20 return name($b)"},
};

// Aggregates of LET aggregates (one value each, also none) and the tuple
// aggregates over them, where some or every tuple has no value.
const Case kLetAggregateCases[] = {
    {"FOR $b IN L/library/book LET $m := max($b/chapter/pages) RETURN $b/title/text(), {max($m)}",
     "for $b in $d/library/book let $m := max($b/chapter/pages) let $x := max($m) return concat($b/title, '|', if "
     "(empty($x)) then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := max($b/weight) RETURN $b/title/text(), {max($m)}",
     "for $b in $d/library/book let $m := max($b/weight) let $x := max($m) return concat($b/title, '|', if (empty($x)) "
     "then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := sum($b/chapter/pages) RETURN $b/title/text(), {max($m)}",
     "for $b in $d/library/book let $m := sum($b/chapter/pages) let $x := max($m) return concat($b/title, '|', if "
     "(empty($x)) then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := max($b/chapter/pages) RETURN $b/title/text(), {min($m)}",
     "for $b in $d/library/book let $m := max($b/chapter/pages) let $x := min($m) return concat($b/title, '|', if "
     "(empty($x)) then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := max($b/weight) RETURN $b/title/text(), {min($m)}",
     "for $b in $d/library/book let $m := max($b/weight) let $x := min($m) return concat($b/title, '|', if (empty($x)) "
     "then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := sum($b/chapter/pages) RETURN $b/title/text(), {min($m)}",
     "for $b in $d/library/book let $m := sum($b/chapter/pages) let $x := min($m) return concat($b/title, '|', if "
     "(empty($x)) then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := max($b/chapter/pages) RETURN $b/title/text(), {sum($m)}",
     "for $b in $d/library/book let $m := max($b/chapter/pages) let $x := sum($m) return concat($b/title, '|', if "
     "(empty($x)) then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := max($b/weight) RETURN $b/title/text(), {sum($m)}",
     "for $b in $d/library/book let $m := max($b/weight) let $x := sum($m) return concat($b/title, '|', if (empty($x)) "
     "then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := sum($b/chapter/pages) RETURN $b/title/text(), {sum($m)}",
     "for $b in $d/library/book let $m := sum($b/chapter/pages) let $x := sum($m) return concat($b/title, '|', if "
     "(empty($x)) then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := max($b/chapter/pages) RETURN $b/title/text(), {avg($m)}",
     "for $b in $d/library/book let $m := max($b/chapter/pages) let $x := avg($m) return concat($b/title, '|', if "
     "(empty($x)) then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := max($b/weight) RETURN $b/title/text(), {avg($m)}",
     "for $b in $d/library/book let $m := max($b/weight) let $x := avg($m) return concat($b/title, '|', if (empty($x)) "
     "then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := sum($b/chapter/pages) RETURN $b/title/text(), {avg($m)}",
     "for $b in $d/library/book let $m := sum($b/chapter/pages) let $x := avg($m) return concat($b/title, '|', if "
     "(empty($x)) then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := max($b/chapter/pages) RETURN $b/title/text(), {count($m)}",
     "for $b in $d/library/book let $m := max($b/chapter/pages) let $x := count($m) return concat($b/title, '|', if "
     "(empty($x)) then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := max($b/weight) RETURN $b/title/text(), {count($m)}",
     "for $b in $d/library/book let $m := max($b/weight) let $x := count($m) return concat($b/title, '|', if "
     "(empty($x)) then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := sum($b/chapter/pages) RETURN $b/title/text(), {count($m)}",
     "for $b in $d/library/book let $m := sum($b/chapter/pages) let $x := count($m) return concat($b/title, '|', if "
     "(empty($x)) then 'NULL' else $x)"},
    {"FOR $b IN L/library/book LET $m := min($b/chapter/pages) WHERE count($m) > 0 RETURN $b/title/text()",
     "for $b in $d/library/book let $m := min($b/chapter/pages) where count($m) > 0 return $b/title/text()"},
    {"FOR $b IN L/library/book LET $m := count($b/chapter) WHERE max($m) = 0 RETURN $b/title/text()",
     "for $b in $d/library/book let $m := count($b/chapter) where max($m) = 0 return $b/title/text()"},
    {"FOR $b IN L/library/book LET $m := max($b/chapter/pages) RETURN {sqlmax($m)}",
     "let $bs := $d/library/book return (let $x := max(for $b in $bs return max($b/chapter/pages)) return if "
     "(empty($x)) then 'NULL' else $x, for $b in $bs[position() > 1] let $m := max($b/chapter/pages) return if "
     "(empty($m)) then 'NULL' else $m)"},
    {"FOR $b IN L/library/book LET $m := max($b/weight) RETURN {sqlmax($m)}",
     "let $bs := $d/library/book return (let $x := max(for $b in $bs return max($b/weight)) return if (empty($x)) then "
     "'NULL' else $x, for $b in $bs[position() > 1] let $m := max($b/weight) return if (empty($m)) then 'NULL' else "
     "$m)"},
    {"FOR $b IN L/library/book LET $m := max($b/chapter/pages) RETURN {sqlmin($m)}",
     "let $bs := $d/library/book return (let $x := min(for $b in $bs return max($b/chapter/pages)) return if "
     "(empty($x)) then 'NULL' else $x, for $b in $bs[position() > 1] let $m := max($b/chapter/pages) return if "
     "(empty($m)) then 'NULL' else $m)"},
    {"FOR $b IN L/library/book LET $m := max($b/weight) RETURN {sqlmin($m)}",
     "let $bs := $d/library/book return (let $x := min(for $b in $bs return max($b/weight)) return if (empty($x)) then "
     "'NULL' else $x, for $b in $bs[position() > 1] let $m := max($b/weight) return if (empty($m)) then 'NULL' else "
     "$m)"},
    {"FOR $b IN L/library/book LET $m := max($b/chapter/pages) RETURN {sqlsum($m)}",
     "let $bs := $d/library/book return (let $x := sum(for $b in $bs return max($b/chapter/pages)) return if "
     "(empty($x)) then 'NULL' else $x, for $b in $bs[position() > 1] let $m := max($b/chapter/pages) return if "
     "(empty($m)) then 'NULL' else $m)"},
    {"FOR $b IN L/library/book LET $m := max($b/weight) RETURN {sqlsum($m)}",
     "let $bs := $d/library/book return (let $x := sum(for $b in $bs return max($b/weight)) return if (empty($x)) then "
     "'NULL' else $x, for $b in $bs[position() > 1] let $m := max($b/weight) return if (empty($m)) then 'NULL' else "
     "$m)"},
    {"FOR $b IN L/library/book LET $m := max($b/chapter/pages) RETURN {sqlavg($m)}",
     "let $bs := $d/library/book return (let $x := avg(for $b in $bs return max($b/chapter/pages)) return if "
     "(empty($x)) then 'NULL' else $x, for $b in $bs[position() > 1] let $m := max($b/chapter/pages) return if "
     "(empty($m)) then 'NULL' else $m)"},
    {"FOR $b IN L/library/book LET $m := max($b/weight) RETURN {sqlavg($m)}",
     "let $bs := $d/library/book return (let $x := avg(for $b in $bs return max($b/weight)) return if (empty($x)) then "
     "'NULL' else $x, for $b in $bs[position() > 1] let $m := max($b/weight) return if (empty($m)) then 'NULL' else "
     "$m)"},
};

// A LET over the nodes of another LET.
const Case kLetOfLetCases[] = {
    {"FOR $b IN N/library/book LET $a := $b/chapter LET $n := count($a) RETURN {$n}",
     "for $b in $d/library/book let $a := $b/chapter let $n := count($a) return $n"},
    {"FOR $b IN N/library/book LET $a := $b/chapter LET $n := $a/pages RETURN {count($n)}",
     "for $b in $d/library/book let $a := $b/chapter let $n := $a/pages return count($n)"},
    {"LET $a := N/library/book LET $n := count($a) RETURN {$n}",
     "let $a := $d/library/book let $n := count($a) return $n"},
    {"FOR $b IN N/library/book LET $a := $b/chapter LET $n := max($a/pages) RETURN $b/title/text(), {$n}",
     "for $b in $d/library/book let $a := $b/chapter let $n := max($a/pages) return concat($b/title, '|', if "
     "(empty($n)) then 'NULL' else $n)"},
};

// A path compared with a LET aggregate reads its nodes as numbers.
const Case kLetAggregateComparisons[] = {
    {"LET $m := max(L/library/book/chapter/pages) FOR $b IN L/library/book WHERE $b/chapter/pages = $m RETURN "
     "$b/title/text()",
     "let $m := max($d/library/book/chapter/pages) for $b in $d/library/book where $b/chapter/pages = $m return "
     "$b/title/text()"},
    {"FOR $b IN L/library/book LET $m := min($b/chapter/pages) WHERE $b/chapter/pages > $m RETURN $b/title/text()",
     "for $b in $d/library/book let $m := min($b/chapter/pages) where $b/chapter/pages > $m return $b/title/text()"},
    {"FOR $b IN L/library/book LET $m := count($b/author) WHERE $m <= $b/chapter/@no RETURN $b/title/text()",
     "for $b in $d/library/book let $m := count($b/author) where $m <= $b/chapter/@no return $b/title/text()"},
};

// A plant's alarm groups and recipes: predicates on paths of variables
// bound to other variables, and predicates on several steps of one path.
const char* kPlant = R"(<?xml version="1.0" encoding="UTF-8"?>
<plant>
  <alarms>
    <group name="g1"><alarm prio="1">a11</alarm><alarm prio="2">a12</alarm><alarm prio="2">a13</alarm></group>
    <group name="g2"><alarm prio="2">a21</alarm><alarm prio="3">a22</alarm></group>
  </alarms>
  <recipes>
    <recipe id="r1"><step kind="heat"><limit>72</limit></step><step kind="boil"><limit>7</limit></step></recipe>
    <recipe id="r2"><step kind="boil"><limit>100</limit></step><step kind="cool"><limit>7</limit></step></recipe>
  </recipes>
</plant>
)";

const Case kPlantCases[] = {
    // A predicate on the path of a variable bound to another variable.
    {"FOR $g IN P/plant/alarms/group, $x IN $g/alarm[2] RETURN $x/text()",
     "for $g in $d/plant/alarms/group, $x in $g/alarm[2] return $x/text()"},
    {"FOR $r IN P/plant/recipes/recipe, $s IN $r/step[@kind = 'boil'] RETURN $s/limit/text()",
     "for $r in $d/plant/recipes/recipe, $s in $r/step[@kind = 'boil'] return $s/limit/text()"},
    {"FOR $g IN P/plant/alarms/group, $x IN $g/alarm[@prio = '2'] RETURN $x/text()",
     "for $g in $d/plant/alarms/group, $x in $g/alarm[@prio = '2'] return $x/text()"},
    {"FOR $g IN P/plant/alarms/group, $x IN $g/alarm[last()] RETURN $x/text()",
     "for $g in $d/plant/alarms/group, $x in $g/alarm[last()] return $x/text()"},
    {"FOR $r IN P/plant/recipes/recipe, $s IN $r/step[limit > 50] RETURN $r/@id/text(), $s/@kind/text()",
     "for $r in $d/plant/recipes/recipe, $s in $r/step[limit > 50] return concat(string($r/@id), '|', $s/@kind)"},
    {"FOR $g IN P/plant/alarms/group LET $x := $g/alarm[@prio = '2'] RETURN {count($x)}",
     "for $g in $d/plant/alarms/group let $x := $g/alarm[@prio = '2'] return count($x)"},
    // Predicates on several steps of one path, a position first.
    {"FOR $a IN P/plant/alarms/group[1]/alarm[2] RETURN $a/text()",
     "for $a in $d/plant/alarms/group[1]/alarm[2] return $a/text()"},
    {"FOR $a IN P/plant/alarms/group[1]/alarm[@prio = '2'] RETURN $a/text()",
     "for $a in $d/plant/alarms/group[1]/alarm[@prio = '2'] return $a/text()"},
    {"FOR $a IN P/plant/alarms/group[2]/alarm[@prio = '3'] RETURN $a/text()",
     "for $a in $d/plant/alarms/group[2]/alarm[@prio = '3'] return $a/text()"},
    {"FOR $a IN P/plant/alarms/group[@name = 'g2']/alarm[2] RETURN $a/text()",
     "for $a in $d/plant/alarms/group[@name = 'g2']/alarm[2] return $a/text()"},
    {"FOR $p IN P/plant RETURN $p/alarms/group[1]/alarm[2]/text()",
     "for $p in $d/plant return $p/alarms/group[1]/alarm[2]/text()"},
    {"FOR $p IN P/plant RETURN {count($p/alarms/group[1]/alarm[@prio = '2'])}",
     "for $p in $d/plant return count($p/alarms/group[1]/alarm[@prio = '2'])"},
};

// Readings of a log: numbers in the forms a file holds (spaces, signs,
// leading zeros, a fraction, more digits than a kept number takes), a text,
// a record of two readings and one of none, compared by the filters that
// read many nodes at once.
const char* kReadings = R"(<?xml version="1.0" encoding="UTF-8"?>
<log>
  <rec id="a" n="1"><v>12</v></rec>
  <rec id="b" n="-4"><v> 7 </v></rec>
  <rec id="c"><v>-3</v></rec>
  <rec id="d"><v>+4</v></rec>
  <rec id="e"><v>007</v></rec>
  <rec id="f"><v>2.5</v></rec>
  <rec id="g"><v>-0</v></rec>
  <rec id="h"><v>1234567890123456</v></rec>
  <rec id="i" n="5"><v>990</v><v>3</v></rec>
  <rec id="j" n="0"/>
</log>
)";

const Case kReadingCases[] = {
    {"FOR $r IN R/log/rec WHERE $r/v > 5 RETURN $r/@id/text()",
     "for $r in $d/log/rec where $r/v > 5 return string($r/@id)"},
    {"FOR $r IN R/log/rec WHERE $r/v = 7 RETURN $r/@id/text()",
     "for $r in $d/log/rec where $r/v = 7 return string($r/@id)"},
    {"FOR $r IN R/log/rec WHERE $r/v < 0 RETURN $r/@id/text()",
     "for $r in $d/log/rec where $r/v < 0 return string($r/@id)"},
    {"FOR $r IN R/log/rec WHERE $r/v <= 4 RETURN $r/@id/text()",
     "for $r in $d/log/rec where $r/v <= 4 return string($r/@id)"},
    {"FOR $r IN R/log/rec WHERE $r/v >= 2.5 RETURN $r/@id/text()",
     "for $r in $d/log/rec where $r/v >= 2.5 return string($r/@id)"},
    {"FOR $r IN R/log/rec WHERE $r/v <> 12 RETURN $r/@id/text()",
     "for $r in $d/log/rec where $r/v != 12 return string($r/@id)"},
    {"FOR $r IN R/log/rec WHERE $r/v > 1000000000000000 RETURN $r/@id/text()",
     "for $r in $d/log/rec where $r/v > 1000000000000000 return string($r/@id)"},
    {"FOR $r IN R/log/rec WHERE $r/@n > 0 RETURN $r/@id/text()",
     "for $r in $d/log/rec where $r/@n > 0 return string($r/@id)"},
    {"FOR $r IN R/log/rec WHERE $r/@n <= 0.5 RETURN $r/@id/text()",
     "for $r in $d/log/rec where $r/@n <= 0.5 return string($r/@id)"},
    {"FOR $r IN R/log/rec[v > 10] RETURN $r/@id/text()", "for $r in $d/log/rec[v > 10] return string($r/@id)"},
    // A signed number inside a predicate of the path.
    {"FOR $r IN R/log/rec[v > -1] RETURN $r/@id/text()", "for $r in $d/log/rec[v > -1] return string($r/@id)"},
    {"FOR $r IN R/log/rec[@n <= -4] RETURN $r/@id/text()", "for $r in $d/log/rec[@n <= -4] return string($r/@id)"},
    {"FOR $r IN R/log/rec[v < -2.5 OR v = +4] RETURN $r/@id/text()",
     "for $r in $d/log/rec[v < -2.5 or v = 4] return string($r/@id)"},
    {"FOR $r IN R/log/rec[v - 1 > 5] RETURN $r/@id/text()", "for $r in $d/log/rec[v - 1 > 5] return string($r/@id)"},
    // basex takes two comparisons of one path as a range of one node, so
    // the two readings of "i" are kept inside the range here.
    {"FOR $r IN R/log/rec WHERE $r/v > 5 AND $r/v < 1000 RETURN $r/@id/text()",
     "for $r in $d/log/rec where $r/v > 5 and $r/v < 1000 return string($r/@id)"},
};

// FLWOR over the library: ORDER BY with several keys and missing values
// (a missing value sorts last in both directions, as in SQL: basex is told
// "empty greatest" ascending and "empty least" descending), nested FLWOR as
// source, LET and RETURN item, WHERE with
// AND, OR and NOT (also of a group), positional predicates and the text
// functions and LIKE against their standard forms.
const Case kFlworCases[] = {
    {"FOR $b IN F/library/book RETURN $b/chapter[1]/pages/number(), $b/@id/text() ORDER BY 1, 2",
     "for $b in $d/library/book order by number($b/chapter[1]/pages) empty greatest, string($b/@id) return concat(if "
     "($b/chapter) then $b/chapter[1]/pages else 'NULL', '|', string($b/@id))"},
    {"FOR $b IN F/library/book RETURN $b/chapter[1]/pages/number(), $b/@id/text() ORDER BY 1 DESC, 2",
     "for $b in $d/library/book order by number($b/chapter[1]/pages) descending empty least, string($b/@id) return "
     "concat(if ($b/chapter) then $b/chapter[1]/pages else 'NULL', '|', string($b/@id))"},
    {"FOR $b IN F/library/book RETURN $b/chapter[1]/pages/number(), $b/@id/text() ORDER BY 1, 2 DESC",
     "for $b in $d/library/book order by number($b/chapter[1]/pages) empty greatest, string($b/@id) descending return "
     "concat(if ($b/chapter) then $b/chapter[1]/pages else 'NULL', '|', string($b/@id))"},
    {"FOR $b IN F/library/book, $a IN $b/author RETURN $a/text(), $b/@id/text() ORDER BY 1, 2 DESC",
     "for $b in $d/library/book, $a in $b/author order by string($a), string($b/@id) descending return concat($a, "
     "'|', string($b/@id))"},
    {"FOR $b IN F/library/book RETURN $b/title/text(), $b/price/real() ORDER BY 2 DESC, 1",
     "for $b in $d/library/book order by number($b/price) descending, $b/title return concat($b/title, '|', "
     "$b/price)"},
    {"FOR $b IN F/library/book, $a IN $b/author RETURN $a/text(), $b/price/real() ORDER BY 1 DESC, 2",
     "for $b in $d/library/book, $a in $b/author order by string($a) descending, number($b/price) return concat($a, "
     "'|', $b/price)"},
    {"FOR $b IN F/library/book, $c IN $b/chapter RETURN $c/pages/number(), $b/@id/text() ORDER BY 1, 2 DESC",
     "for $b in $d/library/book, $c in $b/chapter order by number($c/pages), string($b/@id) descending return "
     "concat($c/pages, '|', string($b/@id))"},
    // Nested FLWOR.
    {"FOR $t IN (FOR $b IN F/library/book WHERE $b/price > 20 RETURN $b) RETURN $t/title/text()",
     "for $t in (for $b in $d/library/book where $b/price > 20 return $b) return $t/title/text()"},
    {"FOR $t IN (FOR $b IN F/library/book RETURN $b/chapter) WHERE $t/pages > 10 RETURN $t/title/text()",
     "for $t in (for $b in $d/library/book return $b/chapter) where $t/pages > 10 return $t/title/text()"},
    {"FOR $t IN (FOR $b IN F/library/book WHERE $b/price > 20 RETURN $b) RETURN {count($t/chapter)}",
     "for $t in (for $b in $d/library/book where $b/price > 20 return $b) return count($t/chapter)"},
    {"FOR $b IN F/library/book LET $x := (FOR $c IN $b/chapter WHERE $c/pages > 10 RETURN $c) RETURN {count($x)}",
     "for $b in $d/library/book let $x := (for $c in $b/chapter where $c/pages > 10 return $c) return count($x)"},
    // A nested FLWOR as a RETURN item gives its values joined.
    {"FOR $b IN F/library/book RETURN $b/@id/text(), {(FOR $a IN $b/author RETURN $a/text())}",
     "for $b in $d/library/book return concat(string($b/@id), '|', string-join(for $a in $b/author return $a, ''))"},
    // WHERE with AND, OR and NOT.
    {"FOR $b IN F/library/book WHERE NOT($b/price > 20) RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/price > 20) return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE ($b/price > 20 AND $b/author = 'Ann') OR $b/@year = '1999' RETURN "
     "$b/title/text()",
     "for $b in $d/library/book where ($b/price > 20 and $b/author = 'Ann') or $b/@year = '1999' return "
     "$b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/price > 20 AND ($b/author = 'Bob' OR $b/author = 'Eve') RETURN "
     "$b/title/text()",
     "for $b in $d/library/book where $b/price > 20 and ($b/author = 'Bob' or $b/author = 'Eve') return "
     "$b/title/text()"},
    {"FOR $b IN F/library/book WHERE NOT($b/author = 'Ann') AND $b/price < 40 RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/author = 'Ann') and $b/price < 40 return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE NOT($b/chapter/pages > 10) RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/chapter/pages > 10) return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE NOT($b/price > 40 OR $b/@year < '2000') RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/price > 40 or $b/@year < '2000') return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE NOT($b/price > 20 AND $b/author = 'Ann') RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/price > 20 and $b/author = 'Ann') return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/@year > '1990' AND NOT($b/price > 20 AND $b/author = 'Ann') RETURN "
     "$b/title/text()",
     "for $b in $d/library/book where $b/@year > '1990' and not($b/price > 20 and $b/author = 'Ann') return "
     "$b/title/text()"},
    {"FOR $b IN F/library/book WHERE NOT(NOT($b/price > 20) AND $b/author = 'Cid') RETURN $b/title/text()",
     "for $b in $d/library/book where not(not($b/price > 20) and $b/author = 'Cid') return $b/title/text()"},
    {"FOR $b IN F/library/book, $c IN $b/chapter WHERE NOT($c/pages > 10 AND $b/price > 20) RETURN "
     "$c/title/text()",
     "for $b in $d/library/book, $c in $b/chapter where not($c/pages > 10 and $b/price > 20) return "
     "$c/title/text()"},
    // NOT IN keeps a node none of whose values is in the list (also one
    // without a value), bound first or not.
    {"FOR $b IN F/library/book WHERE $b/author NOT IN ('Ann') RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/author = 'Ann') return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/author NOT IN ('Ann', 'Cid') RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/author = ('Ann', 'Cid')) return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/author NOT IN ('Ann') AND $b/price > 10 RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/author = 'Ann') and $b/price > 10 return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/price > 10 AND $b/author NOT IN ('Ann') RETURN $b/title/text()",
     "for $b in $d/library/book where $b/price > 10 and not($b/author = 'Ann') return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/author NOT IN ('Ann') OR $b/price > 40 RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/author = 'Ann') or $b/price > 40 return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/chapter/pages NOT IN (12, 7) RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/chapter/pages = (12, 7)) return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/chapter/pages NOT IN (12, 7) AND $b/price > 20 RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/chapter/pages = (12, 7)) and $b/price > 20 return $b/title/text()"},
    {"FOR $b IN F/library/book[price > 20] WHERE $b/author NOT IN ('Ann') RETURN $b/title/text()",
     "for $b in $d/library/book[price > 20] where not($b/author = 'Ann') return $b/title/text()"},
    {"FOR $b IN F/library/book[2 to 4] WHERE $b/chapter/pages NOT IN (7) RETURN $b/title/text()",
     "for $b in $d/library/book[position() = 2 to 4] where not($b/chapter/pages = 7) return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/weight NOT IN (1) RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/weight = 1) return $b/title/text()"},
    {"FOR $l IN F/library, $b IN $l/book WHERE $b/author NOT IN ('Ann') RETURN $b/title/text()",
     "for $l in $d/library, $b in $l/book where not($b/author = 'Ann') return $b/title/text()"},
    {"FOR $b IN F/library/book[author NOT IN ('Ann')] RETURN $b/title/text()",
     "for $b in $d/library/book[not(author = 'Ann')] return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/author IN ('Bob', 'Dan') RETURN $b/title/text()",
     "for $b in $d/library/book where $b/author = ('Bob', 'Dan') return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/price NOT BETWEEN 20 AND 40 RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/price >= 20 and $b/price <= 40) return $b/title/text()"},
    // name() = NULL: the step reaches no node, alone, beside other terms
    // and under OR.
    {"FOR $b IN F/library/book WHERE $b/chapter/name() = NULL RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/chapter) return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE NOT $b/chapter/name() RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/chapter) return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/chapter/name() = NULL AND $b/price > 30 RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/chapter) and $b/price > 30 return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/price > 20 AND $b/chapter/name() = NULL RETURN $b/title/text()",
     "for $b in $d/library/book where $b/price > 20 and not($b/chapter) return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/chapter/name() = NULL OR $b/price < 20 RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/chapter) or $b/price < 20 return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/chapter/name() = NOT NULL RETURN $b/title/text()",
     "for $b in $d/library/book where $b/chapter return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/weight/name() = NULL RETURN $b/title/text()",
     "for $b in $d/library/book where not($b/weight) return $b/title/text()"},
    {"FOR $b IN F/library/book[price > 20] WHERE $b/chapter/name() = NULL RETURN $b/title/text()",
     "for $b in $d/library/book[price > 20] where not($b/chapter) return $b/title/text()"},
    {"FOR $l IN F/library, $b IN $l/book WHERE $b/chapter/name() = NULL RETURN $b/title/text()",
     "for $l in $d/library, $b in $l/book where not($b/chapter) return $b/title/text()"},
    {"FOR $b IN F/library/book, $c IN $b/chapter WHERE $c/title/name() = NULL RETURN $c/title/text()",
     "for $b in $d/library/book, $c in $b/chapter where not($c/title) return $c/title/text()"},
    // Aggregates and positions in WHERE beside other terms.
    {"FOR $b IN F/library/book WHERE count($b/author) > 1 AND $b/price < 30 RETURN $b/title/text()",
     "for $b in $d/library/book where count($b/author) > 1 and $b/price < 30 return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE count($b/author) > 1 OR $b/price < 20 RETURN $b/title/text()",
     "for $b in $d/library/book where count($b/author) > 1 or $b/price < 20 return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE NOT(count($b/author) > 1) RETURN $b/title/text()",
     "for $b in $d/library/book where not(count($b/author) > 1) return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/author[2] = 'Bob' RETURN $b/title/text()",
     "for $b in $d/library/book where $b/author[2] = 'Bob' return $b/title/text()"},
    {"FOR $b IN F/library/book WHERE $b/author[last()] = 'Ann' RETURN $b/title/text()",
     "for $b in $d/library/book where $b/author[last()] = 'Ann' return $b/title/text()"},
    {"FOR $b IN F/library/book, $c IN $b/chapter WHERE NOT($c/@no = '2') AND $b/price > 20 RETURN $c/title/text()",
     "for $b in $d/library/book, $c in $b/chapter where not($c/@no = '2') and $b/price > 20 return $c/title/text()"},
    {"FOR $b IN F/library/book LET $n := count($b/author) RETURN $b/title/text(), {$n} ORDER BY 2 DESC, 1",
     "for $b in $d/library/book let $n := count($b/author) order by $n descending, $b/title return concat($b/title, "
     "'|', $n)"},
    // A fraction with a whole number() stays a fraction.
    {"FOR $b IN F/library/book RETURN {$b/price/number() * 1.5}",
     "for $b in $d/library/book return floor(number($b/price)) * 1.5"},
    {"FOR $b IN F/library/book WHERE $b/price/number() * 1.5 > 40 RETURN $b/@id/text()",
     "for $b in $d/library/book where floor(number($b/price)) * 1.5 > 40 return string($b/@id)"},
    {"FOR $c IN F/library/book/chapter RETURN {$c/pages/number() / 4.0}",
     "for $c in $d/library/book/chapter return $c/pages div 4"},
    {"FOR $b IN F/library/book RETURN {$b/price/real() * 1.5}", "for $b in $d/library/book return $b/price * 1.5"},
    // Positional predicates.
    {"FOR $b IN F/library/book[3] RETURN $b/title/text()", "for $b in $d/library/book[3] return $b/title/text()"},
    {"FOR $b IN F/library/book[last()] RETURN $b/title/text()",
     "for $b in $d/library/book[last()] return $b/title/text()"},
    {"FOR $b IN F/library/book[position() < 3] RETURN $b/title/text()",
     "for $b in $d/library/book[position() < 3] return $b/title/text()"},
    {"FOR $b IN F/library/book[position() > 2] RETURN $b/title/text()",
     "for $b in $d/library/book[position() > 2] return $b/title/text()"},
    {"FOR $b IN F/library/book[1, 3] RETURN $b/title/text()",
     "for $b in $d/library/book[position() = (1, 3)] return $b/title/text()"},
    {"FOR $b IN F/library/book[2 to 3] RETURN $b/title/text()",
     "for $b in $d/library/book[position() = 2 to 3] return $b/title/text()"},
    {"FOR $b IN F/library/book, $a IN $b/author[2 to 3] RETURN $a/text()",
     "for $b in $d/library/book, $a in $b/author[position() = 2 to 3] return $a/text()"},
    {"FOR $b IN F/library/book[position() <= 2], $a IN $b/author[1] RETURN $a/text()",
     "for $b in $d/library/book[position() <= 2], $a in $b/author[1] return $a/text()"},
    {"FOR $b IN F/library/book, $c IN $b/chapter[last()] RETURN $c/title/text()",
     "for $b in $d/library/book, $c in $b/chapter[last()] return $c/title/text()"},
    // Text functions and LIKE.
    {"FOR $b IN F/library/book RETURN {upper($b/title/text())}",
     "for $b in $d/library/book return upper-case($b/title)"},
    {"FOR $b IN F/library/book RETURN {lower($b/title/text())}",
     "for $b in $d/library/book return lower-case($b/title)"},
    {"FOR $b IN F/library/book RETURN {left($b/title/text(), 3)}",
     "for $b in $d/library/book return substring($b/title, 1, 3)"},
    {"FOR $b IN F/library/book RETURN {right($b/title/text(), 3)}",
     "for $b in $d/library/book return substring($b/title, string-length($b/title) - 2)"},
    {"FOR $b IN F/library/book RETURN {mid($b/title/text(), 2, 3)}",
     "for $b in $d/library/book return substring($b/title, 2, 3)"},
    {"FOR $b IN F/library/book RETURN {charindex($b/title/text(), 'a')}",
     "for $b in $d/library/book return let $i := index-of(string-to-codepoints($b/title), 97)[1] return if "
     "(empty($i)) then 0 else $i"},
    {"FOR $b IN F/library/book RETURN {upper($b/author[1]/text())}, {left($b/@id/text(), 1)}",
     "for $b in $d/library/book return concat(upper-case($b/author[1]), '|', substring(string($b/@id), 1, 1))"},
    {"FOR $b IN F/library/book WHERE upper($b/title/text()) = 'BETA' RETURN $b/@id/text()",
     "for $b in $d/library/book where upper-case($b/title) = 'BETA' return string($b/@id)"},
    {"FOR $b IN F/library/book WHERE $b/title LIKE 'A%' RETURN $b/@id/text()",
     "for $b in $d/library/book where starts-with($b/title, 'A') return string($b/@id)"},
    {"FOR $b IN F/library/book WHERE $b/title LIKE '%mm%' RETURN $b/@id/text()",
     "for $b in $d/library/book where contains($b/title, 'mm') return string($b/@id)"},
    {"FOR $b IN F/library/book WHERE $b/title LIKE '_eta' RETURN $b/@id/text()",
     "for $b in $d/library/book where matches($b/title, '^.eta$') return string($b/@id)"},
    {"FOR $b IN F/library/book WHERE $b/title NOT LIKE '%a' RETURN $b/@id/text()",
     "for $b in $d/library/book where not(ends-with($b/title, 'a')) return string($b/@id)"},
    {"FOR $b IN F/library/book[title LIKE 'G%'] RETURN $b/@id/text()",
     "for $b in $d/library/book[starts-with(title, 'G')] return string($b/@id)"},
};

// The items of every standard query, by one basex run; empty when basex is
// missing.
template <class Cases>
std::vector<Lines> BasexAnswers(const std::string& file, const Cases& cases) {
    std::string query = "declare option output:method 'text';\nlet $d := doc('" + file + "') return string-join((\n";
    size_t i = 0;
    for (const auto& c : cases) {
        query += (i++ ? ",\n" : "") + std::string("'##', (for $i in (") + std::string(c.standard) +
                 ") return if ($i instance of element()) then serialize($i) else string($i))";
    }
    query += "), '&#10;')\n";
    std::string qfile = file + ".xq";
    {
        std::ofstream f(qfile);
        f << query;
    }
    std::string command = "basex " + qfile + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    std::vector<Lines> answers;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "##") {
            answers.emplace_back();
            continue;
        }
        if (!answers.empty()) answers.back().push_back(line);
    }
    return answers;
}

// A double as the oracle prints it: no trailing zeros.
std::string Normal(const std::string& s) {
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (!s.empty() && end && *end == 0 && s.find_first_not_of("0123456789.-e") == std::string::npos) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", d);
        return buf;
    }
    return s;
}

class XqueryOracle : public XmlDb {
protected:
    // Loads the document into the table and runs every case both ways.
    template <class Cases>
    void ExpectAgreement(const char* table, const char* xml, const Cases& cases) {
        const size_t N = std::size(cases);
        if (std::system("command -v basex > /dev/null 2>&1") != 0) GTEST_SKIP() << "basex is not installed";
        const std::string file = std::string(table) + ".xml";
        WriteFile(file, xml);
        ASSERT_EQ(Xql(std::string("CREATE TABLE ") + table), 0);
        ASSERT_EQ(Xql("LOAD '" + file + "' INTO " + table), 0);
        std::vector<Lines> expected = BasexAnswers(Root() + "/" + file, cases);
        ASSERT_EQ(expected.size(), N) << "basex did not answer every query";
        int agreed = 0;
        for (size_t i = 0; i < N; ++i) {
            Lines rows = Query(cases[i].ours);
            Lines ours, theirs;
            // A row of several columns is one item of the standard form,
            // joined by "|".
            for (auto& r : rows) ours.push_back(Normal(r));
            for (auto& r : expected[i]) theirs.push_back(Normal(r));
            EXPECT_EQ(ours, theirs) << cases[i].ours;
            agreed += ours == theirs;
        }
        RecordProperty("agreed", agreed);
        std::printf("%d of %zu queries agree with basex\n", agreed, N);
    }
};

TEST_F(XqueryOracle, QueriesAgreeWithBasex) { ExpectAgreement("D", kLibrary, kCases); }

TEST_F(XqueryOracle, FlworOrdersPredicatesAndTextFunctionsAgreeWithBasex) {
    ExpectAgreement("F", kLibrary, kFlworCases);
}

TEST_F(XqueryOracle, AggregatesOfLetAggregatesAgreeWithBasex) {
    ExpectAgreement("L", kLibrary, kLetAggregateCases);
    ExpectAgreement("M", kLibrary, kLetAggregateComparisons);
    ExpectAgreement("N", kLibrary, kLetOfLetCases);
}

TEST_F(XqueryOracle, PredicatesOfBoundVariablesAndInnerStepsAgreeWithBasex) {
    ExpectAgreement("P", kPlant, kPlantCases);
}

TEST_F(XqueryOracle, NumericFiltersOverReadingsAgreeWithBasex) { ExpectAgreement("R", kReadings, kReadingCases); }

// Generated queries over a plant of lines and machines: paths, predicates,
// FLWOR with WHERE and ORDER BY, and aggregates, from fixed seeds. Numbers
// are whole (a kept number and basex's double print alike); ORDER BY sorts
// by unique ids, so no two engines' orders of equal keys meet.
struct GeneratedCase {
    std::string ours, standard;
};

struct Gen {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(state >> 33);
    }
    int Pick(int n) { return int(Next() % uint32_t(n)); }
};

std::string PlantDocument(Gen& g) {
    const char* kinds[] = {"pump", "fan", "valve"};
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plant>\n";
    int id = 0;
    for (int l = 1; l <= 3; ++l) {
        x += "  <line id=\"L" + std::to_string(l) + "\">";
        for (int m = 0, n = 1 + g.Pick(4); m < n; ++m) {
            ++id;
            x += "<machine id=\"m" + std::to_string(10 + id) + "\" kind=\"" + kinds[g.Pick(3)] + "\">";
            x += "<temp>" + std::to_string(g.Pick(120) - 20) + "</temp>";
            if (g.Pick(4)) x += "<speed>" + std::to_string(g.Pick(3000)) + "</speed>";
            for (int a = g.Pick(3); a > 0; --a) x += "<alarm>" + std::to_string(g.Pick(5)) + "</alarm>";
            x += "</machine>";
        }
        x += "</line>\n";
    }
    return x + "</plant>\n";
}

std::vector<GeneratedCase> PlantQueries(Gen& g, int count) {
    const char* ops[] = {"<", "<=", "=", ">=", ">", "<>"};
    const char* std_ops[] = {"<", "<=", "=", ">=", ">", "!="};
    const char* fields[] = {"temp", "speed", "alarm"};
    std::vector<GeneratedCase> out;
    // basex folds an OR of two comparisons of one path that together cover
    // every number into true, also for a node without that path: under OR
    // the standard form tests each node by a predicate.
    auto term = [&](const std::string& var, std::string& ours, std::string& standard, std::string& predicate) {
        const int o = g.Pick(6);
        const std::string f = fields[g.Pick(3)];
        const std::string n = std::to_string(f == "speed" ? g.Pick(3000) : g.Pick(100) - 10);
        ours = var + "/" + f + " " + ops[o] + " " + n;
        standard = var + "/" + f + " " + std_ops[o] + " " + n;
        predicate = var + "/" + f + "[. " + std_ops[o] + " " + n + "]";
    };
    for (int i = 0; i < count; ++i) {
        std::string o1, s1, p1, o2, s2, p2;
        term("$m", o1, s1, p1);
        term("$m", o2, s2, p2);
        const bool two = g.Pick(2) == 0;
        const char* join = g.Pick(2) ? "AND" : "OR";
        const std::string where = two ? o1 + " " + join + " " + o2 : o1;
        const std::string swhere = !two ? s1 : join[0] == 'A' ? s1 + " and " + s2 : p1 + " or " + p2;
        const std::string kind = std::string("'") + (const char*[]){"pump", "fan", "valve"}[g.Pick(3)] + "'";
        switch (g.Pick(11)) {
        case 0:
            out.push_back({"FOR $m IN X/plant/line/machine WHERE " + where + " RETURN $m/@id/text()",
                           "for $m in $d/plant/line/machine where " + swhere + " return string($m/@id)"});
            break;
        case 1:
            out.push_back(
                {"FOR $m IN X/plant/line/machine[@kind = " + kind + "] WHERE " + where + " RETURN $m/@id/text()",
                 "for $m in $d/plant/line/machine[@kind = " + kind + "] where " + swhere + " return string($m/@id)"});
            break;
        case 2: {
            const std::string f = fields[g.Pick(2)];
            const std::string n = std::to_string(f == "speed" ? g.Pick(3000) : g.Pick(100) - 10);
            const int o = g.Pick(5);
            out.push_back(
                {"FOR $m IN X/plant/line/machine[" + f + " " + ops[o] + " " + n + "] RETURN $m/@id/text()",
                 "for $m in $d/plant/line/machine[" + f + " " + std_ops[o] + " " + n + "] return string($m/@id)"});
            break;
        }
        case 3: {
            const std::string k = std::to_string(1 + g.Pick(4));
            out.push_back({"FOR $l IN X/plant/line, $m IN $l/machine[" + k + "] RETURN $l/@id/text(), $m/@id/text()",
                           "for $l in $d/plant/line, $m in $l/machine[" + k +
                               "] return concat(string($l/@id), '|', string($m/@id))"});
            break;
        }
        case 4: {
            // max and min of a path without a node test compare the texts'
            // lengths here: the values are asked for as numbers.
            const char* agg = (const char*[]){"count", "sum", "max", "min"}[g.Pick(4)];
            const std::string f = fields[g.Pick(3)];
            const std::string typed = agg[1] == 'a' || agg[1] == 'i' ? "/real()" : "";
            out.push_back({std::string("FOR $l IN X/plant/line RETURN {") + agg + "($l/machine/" + f + typed + ")}",
                           std::string("for $l in $d/plant/line return ") + agg + "($l/machine/" + f + ")"});
            break;
        }
        case 5: {
            const char* agg = (const char*[]){"count", "sum", "max", "min"}[g.Pick(4)];
            const std::string f = fields[g.Pick(3)];
            out.push_back({std::string("LET $p := ") + agg + "(X/plant/line/machine/" + f + ") RETURN {$p}",
                           std::string(agg) + "($d/plant/line/machine/" + f + ")"});
            break;
        }
        case 6: {
            const bool desc = g.Pick(2);
            out.push_back({"FOR $m IN X/plant/line/machine WHERE " + where + " RETURN $m/@id/text() ORDER BY 1" +
                               (desc ? " DESC" : ""),
                           "for $m in $d/plant/line/machine where " + swhere + " order by string($m/@id)" +
                               (desc ? " descending" : "") + " return string($m/@id)"});
            break;
        }
        case 8:
        case 9: {
            // A LET aggregate per line, over a path some or every line
            // lacks, returned as it is, through an aggregate of it, or
            // through a tuple aggregate (its value in the first row).
            const char* let = (const char*[]){"count", "sum", "max", "min"}[g.Pick(4)];
            const std::string f = (const char*[]){"temp", "speed", "alarm", "weight"}[g.Pick(4)];
            const std::string of = std::string(let) + "($l/machine/" + f + ")";
            if (g.Pick(2)) {
                const std::string agg = (const char*[]){"", "max", "min", "count", "sum"}[g.Pick(5)];
                const std::string value = agg.empty() ? "$m" : agg + "($m)";
                out.push_back({"FOR $l IN X/plant/line LET $m := " + of + " RETURN $l/@id/text(), {" + value + "}",
                               "for $l in $d/plant/line let $m := " + of + " let $x := " + value +
                                   " return concat(string($l/@id), '|', if (empty($x)) then 'NULL' else $x)"});
            } else {
                const std::string agg = (const char*[]){"max", "min", "sum"}[g.Pick(3)];
                out.push_back({"FOR $l IN X/plant/line LET $m := " + of + " RETURN {sql" + agg + "($m)}",
                               "let $ls := $d/plant/line return (let $x := " + agg + "(for $l in $ls return " + of +
                                   ") return if (empty($x)) then 'NULL' else $x, for $l in $ls[position() > 1] "
                                   "let $m := " +
                                   of + " return if (empty($m)) then 'NULL' else $m)"});
            }
            break;
        }
        default:
            out.push_back(
                {"FOR $l IN X/plant/line, $m IN $l/machine WHERE " + where + " RETURN $l/@id/text(), $m/@id/text()",
                 "for $l in $d/plant/line, $m in $l/machine where " + swhere +
                     " return concat(string($l/@id), '|', string($m/@id))"});
            break;
        }
    }
    return out;
}

// Generated updates: each runs on a fresh copy of the plant, and what every
// machine then holds is read back; basex runs the same change on a copy of
// its document (copy ... modify ... return).
TEST_F(XqueryOracle, GeneratedUpdatesAgreeWithBasex) {
    if (std::system("command -v basex > /dev/null 2>&1") != 0) GTEST_SKIP() << "basex is not installed";
    Gen g{20270102};
    const std::string document = PlantDocument(g);
    WriteFile("U.xml", document);
    const char* ops[] = {"<", "<=", "=", ">=", ">", "<>"};
    const char* std_ops[] = {"<", "<=", "=", ">=", ">", "!="};
    // A "*" step here matches the steps below it as well: the machines (or
    // units) are picked by their ids.
    const std::string readOurs = "FOR $m IN U/plant/line/* WHERE $m/@id LIKE 'm%' RETURN $m/@id/text(), {name($m)}, "
                                 "$m/temp/text(), $m/@kind/text()";
    const std::string readTheirs =
        "for $m in $c/plant/line/* return concat(string($m/@id), '|', name($m), '|', "
        "(if ($m/temp) then string($m/temp) else 'NULL'), '|', (if ($m/@kind) then string($m/@kind) else 'NULL'))";
    std::vector<GeneratedCase> cases;
    for (int i = 0; i < 40; ++i) {
        const int o = g.Pick(6);
        const std::string n = std::to_string(g.Pick(100) - 10);
        const std::string ours = "FOR $m IN U/plant/line/machine WHERE $m/temp " + std::string(ops[o]) + " " + n + " ";
        const std::string where = "for $m in $c/plant/line/machine where $m/temp " + std::string(std_ops[o]) + " " + n;
        std::string change, theirs;
        switch (g.Pick(4)) {
        case 0:
            change = "DELETE $m";
            theirs = "delete node $m";
            break;
        case 1:
            change = "RENAME $m TO 'unit'";
            theirs = "rename node $m as 'unit'";
            break;
        case 2:
            change = "REPLACE $m/temp/number() WITH 5";
            theirs = "replace value of node $m/temp with 5";
            break;
        default:
            change = "DELETE $m/@kind";
            theirs = "delete node $m/@kind";
            break;
        }
        cases.push_back(
            {ours + change, "copy $c := $d modify (" + where + " return " + theirs + ") return (" + readTheirs + ")"});
    }
    std::vector<Lines> expected = BasexAnswers(Root() + "/U.xml", cases);
    ASSERT_EQ(expected.size(), cases.size()) << "basex did not answer every update";
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].ours);
        Xql("DROP TABLE U");
        ASSERT_EQ(Xql("CREATE TABLE U"), 0);
        ASSERT_EQ(Xql("LOAD 'U.xml' INTO U"), 0);
        ASSERT_EQ(Xql(cases[i].ours), 0);
        EXPECT_EQ(Query(readOurs), expected[i]);
    }
}

// Generated set conditions over the plant: IN and NOT IN lists (on the
// machines' alarms, of which a machine has none, one or two), the absence
// and presence tests, a comparison, alone, joined by AND and OR, and over a
// variable bound through another; the tested step and the machines' own
// step with a wildcard or a predicate.
std::vector<GeneratedCase> SetConditionQueries(Gen& g, int count) {
    // A step as it stands, with a position, under a wildcard, and one that
    // no machine has.
    const char* fields[] = {"temp", "speed", "alarm", "alarm[2]", "*", "weight"};
    auto value = [&](const std::string& f) {
        return std::to_string(f == "speed"               ? g.Pick(3000)
                              : f.rfind("alarm", 0) == 0 ? g.Pick(5)
                              : f == "*"                 ? (g.Pick(2) ? g.Pick(5) : g.Pick(120) - 20)
                                                         : g.Pick(120) - 20);
    };
    // Ours, the standard condition, and the standard one as a predicate of
    // the path for a term under OR.
    auto term = [&](const std::string& var, std::string& ours, std::string& standard) {
        const std::string f = fields[g.Pick(6)];
        const std::string path = var + "/" + f;
        switch (g.Pick(5)) {
        case 0:
        case 1: {
            std::string list;
            for (int n = 1 + g.Pick(3); n > 0; --n) list += (list.empty() ? "" : ", ") + value(f);
            const bool negated = g.Pick(2) == 0;
            ours = path + (negated ? " NOT IN (" : " IN (") + list + ")";
            standard = negated ? "not(" + path + " = (" + list + "))" : path + " = (" + list + ")";
            break;
        }
        case 2:
            ours = path + "/name() = NULL";
            standard = "not(" + path + ")";
            break;
        case 3:
            ours = path + "/name() = NOT NULL";
            standard = "exists(" + path + ")";
            break;
        default: {
            const char* ops[] = {"<", ">="};
            const int o = g.Pick(2);
            const std::string n = value(f);
            ours = path + " " + ops[o] + " " + n;
            standard = "exists(" + path + "[. " + ops[o] + " " + n + "])";
            break;
        }
        }
    };
    // The machines' step as it stands, under a wildcard, or with a
    // predicate of its own.
    const char* const steps[] = {"line/machine", "line/machine", "*/machine", "line/machine[@kind = 'pump']",
                                 "line/machine[temp > 40]"};
    std::vector<GeneratedCase> out;
    for (int i = 0; i < count; ++i) {
        std::string o1, s1, o2, s2;
        term("$m", o1, s1);
        term("$m", o2, s2);
        const int form = g.Pick(3);
        const std::string where = form == 0 ? o1 : o1 + (form == 1 ? " AND " : " OR ") + o2;
        const std::string swhere = form == 0 ? s1 : s1 + (form == 1 ? " and " : " or ") + s2;
        const std::string step = steps[g.Pick(5)];
        if (g.Pick(3) == 0) {
            const std::string inner = step.substr(step.find('/') + 1);
            out.push_back({"FOR $l IN X/plant/line, $m IN $l/" + inner + " WHERE " + where +
                               " RETURN $l/@id/text(), $m/@id/text()",
                           "for $l in $d/plant/line, $m in $l/" + inner + " where " + swhere +
                               " return concat(string($l/@id), '|', string($m/@id))"});
        } else {
            out.push_back({"FOR $m IN X/plant/" + step + " WHERE " + where + " RETURN $m/@id/text()",
                           "for $m in $d/plant/" + step + " where " + swhere + " return string($m/@id)"});
        }
    }
    return out;
}

TEST_F(XqueryOracle, GeneratedSetConditionsAgreeWithBasex) {
    Gen g{20270103};
    const std::string document = PlantDocument(g);
    ExpectAgreement("X", document.c_str(), SetConditionQueries(g, 120));
}

// An integer reading (number()) meets a fraction, and an untyped path a
// subselect's aggregate, as numbers: by a filter, under OR, quantified,
// in a list and between bounds. The temperatures are whole, so basex's
// double reading of them is the same number.
TEST_F(XqueryOracle, IntegerReadingsMeetFractionsAsNumbers) {
    Gen g{20270103};
    const std::string document = PlantDocument(g);
    ASSERT_EQ(Sql("CREATE TABLE WQ (W DOUBLE)"), 0);
    ASSERT_EQ(Sql("INSERT INTO WQ (W) VALUES (25.5)"), 0);
    const std::string head = "FOR $m IN X/plant/line/machine WHERE ";
    const std::string tail = " RETURN $m/@id/text()";
    std::vector<GeneratedCase> cases;
    auto both = [&](const std::string& ours, const std::string& standard) {
        cases.push_back(
            {head + ours + tail, "for $m in $d/plant/line/machine where " + standard + " return string($m/@id)"});
    };
    const char* ops[] = {"<", "<=", "=", ">=", ">", "<>"};
    const char* standardOps[] = {"<", "<=", "=", ">=", ">", "!="};
    for (int o = 0; o < 6; ++o) {
        const std::string op = ops[o];
        const std::string standard = std::string("$m/temp ") + standardOps[o] + " 25.5";
        both("$m/temp/number() " + op + " 25.5", standard);
        both("$m/temp/number() " + op + " (SELECT MAX(W) FROM WQ)", standard);
        both("$m/temp " + op + " (SELECT MAX(W) FROM WQ)", standard);
        both("$m/temp/number() " + op + " ANY (SELECT W FROM WQ)", standard);
        both("$m/temp/number() " + op + " 25.5 OR $m/@id = 'x'", standard);
    }
    both("$m/temp/number() IN (25.5, 38)", "$m/temp = (25.5, 38)");
    both("$m/temp/number() NOT IN (25.5, 3)", "not($m/temp = (25.5, 3))");
    both("$m/temp/number() BETWEEN 2.5 AND 25.5", "$m/temp >= 2.5 and $m/temp <= 25.5");
    both("$m/temp/number() BETWEEN 25.5 AND 2.5", "$m/temp >= 2.5 and $m/temp <= 25.5");
    both("$m/temp/number() BETWEEN 25.2 AND 25.7", "$m/temp >= 25.2 and $m/temp <= 25.7");
    both("$m/temp/number() BETWEEN 25.5 AND 25", "$m/temp >= 25 and $m/temp <= 25.5");
    ExpectAgreement("X", document.c_str(), cases);
}

TEST_F(XqueryOracle, GeneratedQueriesAgreeWithBasex) {
    Gen g{20270101};
    const std::string document = PlantDocument(g);
    ExpectAgreement("X", document.c_str(), PlantQueries(g, 150));
}

}  // namespace

namespace {

// Every cut and every dropped token of a set of statements: an error or a
// run, never a crash; a refusal has its error number, and the next whole
// statement is answered right.
TEST_F(XmlDb, BrokenXqueryStatementsAreRefusedAndTheConnectionGoesOn) {
    WriteFile("B.xml", kLibrary);
    ASSERT_EQ(Xql("CREATE TABLE B"), 0);
    ASSERT_EQ(Xql("LOAD 'B.xml' INTO B"), 0);
    const char* const statements[] = {
        "FOR $b IN B/library/book[price > 20] WHERE $b/author = 'Ann' AND $b/@year < '2005' RETURN $b/title/text() "
        "ORDER BY 1 DESC",
        "FOR $b IN B/library/book , $c IN $b/chapter LET $n := count ( $b/author ) WHERE $c/pages > 10 RETURN "
        "$b/@id/text() , {$n}",
        "LET $p := sum ( B/library/book/price ) RETURN {$p}",
        "FOR $b IN B/library/book RETURN <item>{$b/price/text()}</item>",
        "FOR $b IN B/library/book[@id = 'b9'] RENAME $b TO 'tome'",
        "FOR $b IN B/library/book[@id = 'b9'] REPLACE $b/price/number() WITH 5",
        "FOR $b IN B/library/book[@id = 'b9'] DELETE $b",
    };
    const Lines whole = Query("FOR $b IN B/library/book RETURN $b/title/text()");
    ASSERT_EQ(whole.size(), 4u);
    for (const char* statement : statements) {
        std::vector<std::string> words;
        std::istringstream in(statement);
        for (std::string w; in >> w;) words.push_back(w);
        std::vector<std::string> texts;
        auto join = [&](size_t to, size_t skip) {
            std::string s;
            for (size_t k = 0; k < to; ++k) {
                if (k == skip) continue;
                s += (s.empty() ? "" : " ") + words[k];
            }
            return s;
        };
        for (size_t n = 1; n < words.size(); ++n) texts.push_back(join(n, size_t(-1)));
        for (size_t k = 0; k < words.size(); ++k) texts.push_back(join(words.size(), k));
        // Cut inside a word too: paths, predicates and literals open.
        const std::string full = statement;
        for (size_t n = 1; n < full.size(); n += 3) texts.push_back(full.substr(0, n));
        for (const std::string& t : texts) {
            SCOPED_TRACE(t);
            Db()->m_lastError = 0;
            const int32_t ok = Db()->ExecXql(U(t).c_str());
            if (!ok) {
                EXPECT_NE(Db()->m_lastError, 0);
            }
            Db()->CloseCursor();
            // The statements change only a book that is not there.
            EXPECT_EQ(Query("FOR $b IN B/library/book RETURN $b/title/text()"), whole);
        }
    }
}

}  // namespace
