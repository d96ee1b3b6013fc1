#!/usr/bin/env python3
"""Writes the starting corpus of every fuzz target (fuzz/corpus/<target>/).

Run once after changing it; the files are kept in the repository. Inputs that
the fuzzers found and that stopped a run are kept there too, by hand, under
names beginning with "regression-"; this script never removes them.
"""
import json
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def j(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


# ---- DrugSearch: names as cashiers type them.
for k, text in enumerate([
    "  أحمَد   الإسلامية ", "٠١٢ ABC ۳۴۵", "Phenergan", "fenerjan", "Cetirizine", "Amoxicillin 500mg",
    "بنادول", "panadol extra", "a%b_c\\d e f g", "آيه", "ـــ", "İstanbul ǅ ß ﬁ", "\ud83d\ude00 دواء",
    "Ibuprofen\t\u00a0400\u2003mg", "x" * 300, "ئؤإأآٱةى", "پڤگ",
]):
    write("fuzz_drug_search", f"name-{k:02d}", text.encode("utf-8", "surrogatepass"))
write("fuzz_drug_search", "lone-surrogate", b"\xed\xa0\x80\xd8\xa8")
write("fuzz_drug_search", "invalid-utf8", b"\xff\xfe\xc3\x28 panadol")

# ---- Util readers: numbers, instants and days in the forms that reach them.
for k, text in enumerate([
    "12.5", "  12.5 ", "-2.5", "1e309", "nan", "inf", "0x1F", "", "abc", "٣٫٥", "2026-03-10 12:00:00",
    "2026-03-10T12:00:00Z", "2026-03-10T12:00:00.123+03:00", "2026-3-1", "2026-02-30", "9999-12-31 23:59:59",
    "0001-01-01 00:00:00", "true", "1", "yes", "-9223372036854775808", "18446744073709551616",
]):
    write("fuzz_util_readers", f"text-{k:02d}", text)
for k, number in enumerate([0.0, -0.0, 1e300, -1e300, 2.5, -2.5, 9.3e18, float("nan"), float("inf"), 5e-324]):
    write("fuzz_util_readers", f"number-{k:02d}", struct.pack("<d", number))
write("fuzz_util_readers", "int64-min", struct.pack("<q", -(2 ** 63)))
# Scanned pack codes (read by the same target): raw with the separator (ASCII 29) or the
# search box's mark, with symbology identifiers, parenthesised, and broken ones.
GS, MARK = "\x1d", "\u241d"
for k, text in enumerate([
    "]d20106285074000123172705311" + "0A123B" + GS + "21SER42",
    "0106285074000123172706001" + "0LOT-7/a" + GS,
    "10A123B" + GS + "21SER42" + GS + "17280200" + "0106285074000123",
    "]C1" + GS + "00123456789012345675" + "0106285074000123" + "3103000125" + "240ADD" + GS + "7141234567" + MARK + "17991231",
    "(01)06285074000123(17)270531(10)A123B(21)SER42",
    " (21) SER42 (01) 00012345678905 (10) x(1)y ",
    "]Q30100000012345670" + "10" + "ABCDEFGHIJKLMNOPQRSTU" + GS + "17270229",
    "0106285074000124", "6285074000123", "]d1010628507400012317", "٠١٠٦٢٨٥٠٧٤٠٠٠١٢٣", "716ABC" + GS + "0106285074000123",
]):
    write("fuzz_util_readers", f"gs1-{k:02d}", text)

# ---- Api answers: a status (two bytes, big end first) and a body.
def answer(status, body):
    return struct.pack(">H", status) + (body.encode("utf-8") if isinstance(body, str) else body)

for k, (status, body) in enumerate([
    (200, "{}"), (200, "[]"), (200, "<html>portal</html>"), (200, ""), (204, ""), (301, ""),
    (401, j({"message": "x"})), (409, j({"pharmacies": [{"name": "النور", "slug": "noor"}]})),
    (422, j({"message": "البريد أو كلمة المرور غير صحيحة.", "reason": "invalid"})),
    (422, j({"message": ""})), (422, j({"message": 5})), (422, j({"message": "   "})), (429, "{}"),
    (500, j({"message": "boom"})), (503, "not json"), (0, ""), (999, "{"), (200, '{"a":' * 50 + "1" + "}" * 50),
]):
    write("fuzz_api_answer", f"answer-{k:02d}", answer(status, body))

# ---- One page of changes.
sale = {"id": "sale-new", "number": 500001, "total": 1200, "paid": 1200, "subtotal": 1200,
        "sold_at": "2026-03-05T10:00:00Z", "created_at": "2026-03-05 10:00:00", "updated_at": "2026-03-05 10:00:00"}
line = {"id": "line-new", "sale_id": "sale-new", "item_id": "item-clean", "qty": 1, "qty_units": 10, "total": 1200}
context = {
    "cursor": "42", "workspace": {"id": 7, "name": "صيدلية النور", "currency": "SYP"},
    "account": {"second_currency": "USD", "rate": 13000, "payment_methods": {"cash": "نقداً", "card": "بطاقة"}},
    "members": [{"id": 1, "name": "منى", "role": "owner", "is_active": True}],
    "rates": [{"code": "USD", "rate": 13000}],
    "drugs": [{"id": 9, "trade_name": "Panadol", "generic_name": "Paracetamol", "rx_only": True, "pack_units": 10}],
    "deletions": [{"table_name": "ph_items", "row_id": "item-clean"}, {"table_name": "ph_sales", "row_id": "sale-dirty"}],
}
pages = {
    "first-page": dict(context, rows={"ph_sales": [sale]}, children={"ph_sale_lines": [line]}, next={"table": "ph_sales"}),
    "dirty-and-clean": {"rows": {"ph_sales": [dict(sale, id="sale-dirty", total=1), dict(sale, id="sale-clean", total=2)],
                                 "ph_items": [{"id": "item-dirty", "stock_units": 99, "name": "server name"}]},
                        "children": {"ph_sale_lines": [dict(line, id="line-x", sale_id="sale-dirty"),
                                                       dict(line, id="line-y", sale_id="sale-clean")]}},
    "orphan-lines": {"rows": {"ph_sales": [sale]},
                     "children": {"ph_sale_lines": [dict(line, sale_id="no-such-sale"), dict(line, id=None),
                                                    dict(line, id="l2", sale_id=None), dict(line, id="l3", sale_id=1e20)]}},
    "duplicates": {"rows": {"ph_sales": [sale, dict(sale, total=5), dict(sale, id=None), {"id": ""}, 5, "x", None]},
                   "children": {"ph_sale_lines": [line, line]}},
    "wrong-types": {"rows": {"ph_sales": {"id": "s"}, "ph_items": [{"id": {"a": 1}, "name": [1, 2]}, {"id": 3.5}],
                             "ph_customers": [{"id": True, "balance": "lots"}]},
                    "children": [], "members": {"id": 1}, "workspace": "x", "account": [], "drugs": {"id": 1},
                    "deletions": [5, {"table_name": 5}, {"table_name": "kv", "row_id": "x"}], "next": "ph_sales"},
    "nulls": {"rows": {"ph_sales": [{k: None for k in sale} | {"id": "sale-null"}]}, "members": None, "workspace": None,
              "children": {"ph_sale_lines": None}},
    "nesting": {"rows": {"ph_items": [{"id": "deep", "details": json.loads("[" * 200 + "]" * 200)}]}},
    "huge-text": {"rows": {"ph_items": [{"id": "big", "name": "ب" * 20000, "barcode": "9" * 5000}]}},
    "deactivated": {"members": [{"id": 1, "role": "owner", "is_active": False}], "workspace": {"id": 7, "name": ""}},
    "other-ids": {"rows": {"ph_batches": [{"id": "batch-2", "qty_units": 7, "item_id": "elsewhere"}],
                           "ph_purchases": [{"id": "pur-1", "total": 1}]},
                  "children": {"ph_purchase_lines": [{"id": "pl-2", "purchase_id": "pur-1", "packs": 2}]}},
}
for name, page in pages.items():
    write("fuzz_pull_page", name, j(page))

# ---- Push answers.
answers = {
    "empty": {}, "renumbered": {"renumbered": [{"table": "cl_invoices", "id": "a", "number": 7},
                                               {"table": "ph_sales", "id": "sale-dirty", "number": 1}]},
    "problems": {"problems": [{"table": "ph_expenses", "id": "e", "reason": "not_allowed"},
                              {"table": "ph_sales", "id": "sale-dirty", "reason": "conflict"},
                              {"table": "unknown", "id": None}, {"table": 5}, 7, None, "x"]},
    "wrong-types": {"renumbered": {"table": "x"}, "problems": "none", "stored": 3},
    "many-problems": {"problems": [{"table": "ph_sales", "id": f"s{k}", "reason": "not_allowed"} for k in range(80)]},
    "numbers-of-any-kind": {"renumbered": [{"table": "cl_patients", "id": "p", "number": {"n": 1}},
                                           {"table": "cl_prescriptions", "id": [1], "number": "٣"}]},
}
for name, body in answers.items():
    write("fuzz_push_answer", name, j(body))

# ---- Stored entries: records separated by byte 0x1E, in the fuzzer's key order:
# workspace, members, account, till_last, till_log, till_refunds, link, sync_log,
# last_sync, first_sync, workspace_changes, toasted, alerted, pw:..., cursor, rates
SEP = "\x1e"
good = [j({"id": 7, "name": "النور", "currency": "USD"}), j({"list": [{"id": 1, "role": "owner"}]}),
        j({"payment_methods": {"cash": "نقداً"}, "rate": 13000}),
        j({"id": "c1", "at": "2026-03-01 10:00:00", "left": 500, "edge": ["a"]}),
        j({"list": [{"id": "c1", "at": "2026-03-01 10:00:00"}]}),
        j({"list": [{"id": "r1", "at": "2026-03-02 10:00:00", "amount": 100, "method": "cash"}]}),
        j({"server": "http://127.0.0.1:1", "device_id": "4"}), j({"list": [{"type": "error", "text": "x"}]}),
        "2026-03-02T10:00:00", "pending", j({"phone": "022"}), j({"ids": ["1"]}), j({"keys": ["k"]}),
        j({"kdf": "pbkdf2-sha256", "iter": 1000, "salt": "c2FsdHNhbHRzYWx0c2FsdA==", "hash": "x", "user": {"id": 1}}),
        "42", j({"list": []})]
write("fuzz_stored_values", "readable", SEP.join(good))
write("fuzz_stored_values", "not-json", SEP.join(["{not json", "[1, 2]", "null", "{\"at\":", "", "\x00", "{}", "[]",
                                                 "yesterday", "", "5", "{\"ids\":5}", "{\"keys\":{}}", "{}", "", "\"x\""]))
write("fuzz_stored_values", "wrong-shapes", SEP.join([
    j({"id": "abc", "currency": 5, "name": []}), j({"list": [5, "x", None, {"id": {}}]}),
    j({"payment_methods": [1], "payment_methods_order": "cash", "rate": "many"}),
    j({"at": 5, "left": "x", "edge": "not-a-list", "id": []}), j({"list": "abc"}), j({"list": [5, {"at": None}]}),
    j({"server": 5, "token": ["t"], "device_id": {"a": 1}}), j({"list": {"a": 1}}), "2026-13-45T99:99:99", "",
    j({"phone": {"x": [1]}}), j({"ids": [[1], {"a": 1}]}), j({"keys": [None]}),
    j({"kdf": "pbkdf2-sha256", "iter": -5, "salt": "", "hash": ""}), "", j({"list": 1})]))
write("fuzz_stored_values", "old-password-form",
      SEP.join([""] * 13 + [j({"salt": "c2FsdHNhbHRzYWx0c2FsdA==", "hash": "AAAA", "user": {"id": 1}})]))
