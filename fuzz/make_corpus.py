#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

Each seed is one small file named for what it holds; the input layouts are
described at the top of each target's source. Run it again after changing a
layout; it replaces the seeds it wrote before.
"""

import pathlib
import shutil
import socket
import struct

HERE = pathlib.Path(__file__).resolve().parent

US = bytes([198, 18, 1, 1])
HOST = bytes([198, 18, 2, 2])
ROUTER = bytes([198, 18, 1, 254])
ID, SEQ = 0x1234, 7
PAYLOAD = b"abcdefghijklmnopqrstuvwabcdefghi"  # the program's 32 bytes

# Control bits of fuzz_raw_packet and fuzz_error_queue.
FIX_CHECKSUM, FIX_LENGTH = 1, 2  # raw packet
ORIGIN_ICMP, FAMILY_INET = 1, 2  # error queue
REQUEST_FROM_INPUT = 4


def change(n):
    return n << 3


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def icmp(type_, code, word1, word2, body=b""):
    header = struct.pack("!BBHHH", type_, code, 0, word1, word2)
    s = checksum(header + body)
    return struct.pack("!BBHHH", type_, code, s, word1, word2) + body


def echo_request(ident=ID, seq=SEQ, data=PAYLOAD):
    return icmp(8, 0, ident, seq, data)


def ipv4(source, destination, body, protocol=1, options=b"", version=4, fragment=0, length=None):
    ihl = (20 + len(options)) // 4
    total = 20 + len(options) + len(body) if length is None else length
    header = struct.pack("!BBHHHBBH4s4s", version << 4 | ihl, 0, total, 0, fragment, 64,
                         protocol, 0, source, destination)
    return header + options + body


def quote(request=None, keep=None, **ip):
    """A request as a router quotes it: its IP header, then `keep` ICMP bytes."""
    request = echo_request() if request is None else request
    packet = ipv4(US, HOST, request, **ip)
    return packet if keep is None else packet[: len(packet) - len(request) + keep]


def router_says(type_, code, quoted, source=ROUTER):
    return ipv4(source, US, icmp(type_, code, 0, 0, quoted))


def request_field(ident=ID, seq=SEQ, data=PAYLOAD, destination=HOST):
    return destination + struct.pack("!HHB", ident, seq, len(data)) + data


def raw_packet_seeds():
    reply = ipv4(HOST, US, icmp(0, 0, ID, SEQ, PAYLOAD))
    fixed = bytes([FIX_CHECKSUM | FIX_LENGTH])
    asis = bytes([0])
    theirs = bytes([REQUEST_FROM_INPUT]) + request_field(ident=0x4321)
    ours = bytes([REQUEST_FROM_INPUT]) + request_field()
    bad_sum = bytearray(reply)
    bad_sum[22] ^= 0xFF
    return {
        "reply": fixed + reply,
        "reply_checked_as_given": asis + reply,
        "reply_to_our_request": ours + reply,
        "reply_to_another_program": theirs + reply,
        "reply_from_another_address": ours + ipv4(ROUTER, US, icmp(0, 0, ID, SEQ, PAYLOAD)),
        "reply_with_one_byte_more_expected": bytes([change(1)]) + reply,
        "reply_of_an_earlier_request": bytes([change(3)]) + reply,
        "reply_odd_size": fixed + ipv4(HOST, US, icmp(0, 0, ID, SEQ, PAYLOAD + b"j")),
        "reply_empty_payload": fixed + ipv4(HOST, US, icmp(0, 0, ID, SEQ)),
        "reply_with_ip_options": fixed + ipv4(HOST, US, icmp(0, 0, ID, SEQ, PAYLOAD),
                                              options=b"\x01\x01\x01\x00"),
        "reply_bad_checksum": asis + bytes(bad_sum),
        "reply_truncated": asis + reply[:40],
        "reply_trailing_bytes": asis + reply + b"\0\0\0\0",
        "reply_length_below_header": asis + ipv4(HOST, US, icmp(0, 0, ID, SEQ), length=12),
        "version_6": fixed + ipv4(HOST, US, icmp(0, 0, ID, SEQ, PAYLOAD), version=6),
        "header_length_4_words": fixed + bytes([0x44]) + reply[1:],
        "not_icmp": fixed + ipv4(HOST, US, b"\0" * 16, protocol=17),
        "echo_request_looped_back": fixed + ipv4(US, US, echo_request()),
        "time_exceeded": fixed + router_says(11, 0, quote()),
        "time_exceeded_header_only": fixed + router_says(11, 0, quote(keep=8)),
        "time_exceeded_reassembly": fixed + router_says(11, 1, quote()),
        "time_exceeded_for_another_program": theirs + router_says(11, 0, quote()),
        "time_exceeded_for_another_host": bytes([change(5)]) + router_says(11, 0, quote()),
        "time_exceeded_quoted_options": fixed + router_says(11, 0, quote(options=b"\x01" * 4)),
        "time_exceeded_quoted_fragment": fixed + router_says(11, 0, quote(fragment=8)),
        "time_exceeded_quote_cut_in_header": fixed + router_says(11, 0, quote()[:16]),
        "unreachable_host": fixed + router_says(3, 1, quote()),
        "unreachable_net_header_only": fixed + router_says(3, 0, quote(keep=8)),
        "unreachable_fragmentation_needed": fixed + router_says(3, 4, quote()),
        "unreachable_quoting_udp": fixed + router_says(3, 3, quote(protocol=17)),
        "parameter_problem": fixed + router_says(12, 0, quote()),
        "source_quench": fixed + router_says(4, 0, quote()),
        "redirect": fixed + router_says(5, 1, quote()),
        "empty": b"",
        "control_only": fixed,
    }


def extended_error(origin, type_, code, offender=None, family=socket.AF_INET, errno=113):
    ee = struct.pack("=IBBBBII", errno, origin, type_, code, 0, 0, 0)
    if offender is not None:
        ee += struct.pack("=H", family) + b"\0\0" + offender + b"\0" * 8
    return ee


def error_queue_seeds():
    icmp_origin, local_origin = 2, 1

    def seed(control, ee, quoted=None, request=b"", destination=HOST):
        quoted = echo_request() if quoted is None else quoted
        return bytes([control]) + request + bytes([len(ee)]) + ee + destination + quoted

    theirs = request_field(ident=0x4321)
    return {
        "time_exceeded": seed(0, extended_error(icmp_origin, 11, 0, ROUTER)),
        "time_exceeded_header_only": seed(0, extended_error(icmp_origin, 11, 0, ROUTER),
                                          echo_request()[:8]),
        "time_exceeded_for_our_request": seed(REQUEST_FROM_INPUT,
                                              extended_error(icmp_origin, 11, 0, ROUTER),
                                              request=request_field()),
        "time_exceeded_for_another_program": seed(REQUEST_FROM_INPUT,
                                                  extended_error(icmp_origin, 11, 0, ROUTER),
                                                  request=theirs),
        "time_exceeded_for_an_earlier_request": seed(change(3),
                                                     extended_error(icmp_origin, 11, 0, ROUTER)),
        "time_exceeded_for_another_host": seed(REQUEST_FROM_INPUT,
                                               extended_error(icmp_origin, 11, 0, ROUTER),
                                               request=request_field(), destination=ROUTER),
        "unreachable_host": seed(0, extended_error(icmp_origin, 3, 1, ROUTER)),
        "unreachable_port_no_offender": seed(0, extended_error(icmp_origin, 3, 3)),
        "unreachable_offender_ipv6": seed(0, extended_error(icmp_origin, 3, 1, ROUTER,
                                                            family=socket.AF_INET6)),
        "parameter_problem": seed(0, extended_error(icmp_origin, 12, 0, ROUTER)),
        "redirect": seed(0, extended_error(icmp_origin, 5, 1, ROUTER)),
        "quotes_a_reply": seed(0, extended_error(icmp_origin, 11, 0, ROUTER),
                               icmp(0, 0, ID, SEQ, PAYLOAD)),
        "quote_too_short": seed(0, extended_error(icmp_origin, 11, 0, ROUTER), b"\x08\0\0\0"),
        "local_message_too_long": seed(0, extended_error(local_origin, 0, 0, errno=90)),
        "origin_none": seed(0, extended_error(0, 11, 0, ROUTER)),
        "control_data_short": seed(ORIGIN_ICMP, extended_error(icmp_origin, 11, 0)[:10]),
        "control_data_long": seed(ORIGIN_ICMP | FAMILY_INET,
                                  extended_error(icmp_origin, 11, 0, ROUTER) + b"\xff" * 8),
        "empty": b"",
    }


# fuzz_icmp6_message: addresses of fd00::/8 and its control bits.
HOST6 = bytes([0xFD] + [0] * 14 + [2])
ROUTER6 = bytes([0xFD] + [0] * 13 + [0xFF, 1])
FIX_ORIGIN6, REQUEST6_FROM_INPUT = 1, 2


def icmp6(type_, code, word1, word2, body=b""):
    """An ICMPv6 message; the kernel fills in and checks the checksum."""
    return struct.pack("!BBHHH", type_, code, 0, word1, word2) + body


def ipv6(destination, body, next_header=58, extensions=b""):
    return (struct.pack("!IHBB", 6 << 28, len(extensions) + len(body), next_header, 64) +
            ROUTER6 + destination + extensions + body)


def extended_error6(origin, type_, code, offender=ROUTER6):
    ee = struct.pack("=IBBBBII", 0, origin, type_, code, 0, 0, 0)
    return ee + struct.pack("=HHI16sI", socket.AF_INET6, 0, 0, offender, 0)


def icmp6_seeds():
    request = icmp6(128, 0, ID, SEQ, PAYLOAD)
    reply = icmp6(129, 0, ID, SEQ, PAYLOAD)
    no_control = bytes([0, 0])

    def with_control(control, message, bits=FIX_ORIGIN6):
        return bytes([bits, len(control)]) + control + message

    fragment = struct.pack("!BBHI", 58, 0, 0x0001, 9)
    return {
        "reply": no_control + reply,
        "reply_other_payload": no_control + icmp6(129, 0, ID, SEQ, PAYLOAD[:-1] + b"X"),
        "reply_to_input_request": bytes([REQUEST6_FROM_INPUT]) + HOST6 +
                                  struct.pack("!HHB", ID, SEQ, len(PAYLOAD)) + PAYLOAD +
                                  b"\0" + reply,
        "reply_another_sequence": bytes([3 << 2]) + b"\0" + reply,
        "time_exceeded": no_control + icmp6(3, 0, 0, 0, ipv6(HOST6, request)),
        "unreachable_after_fragment": no_control + icmp6(1, 3, 0, 0,
                                                         ipv6(HOST6, request, 44, fragment)),
        "packet_too_big_header_only": no_control + icmp6(2, 0, 0, 1280,
                                                         ipv6(HOST6, request[:8])),
        "error_queue_time_exceeded": with_control(extended_error6(3, 3, 0), request),
        "error_queue_local": with_control(extended_error6(1, 0, 0), request, 0),
        "empty": b"",
    }


def link_walk_seeds():
    return {
        "mirror_list.html": b'<ul><li><a href="http://mirror.example/pub/">one</a>\n'
                            b'<li><a href="ftp://ftp.example/pub/">two</a>\n'
                            b'<li><a href="https://secure.example/">three</a>\n'
                            b'<li><a href="http://mirror.example/again/">dup</a></ul>\n',
        "letter_case.html": b"HTTP://Zeta/ and Http://eta/ and FTP://Theta/ or HTTPS://Iota/",
        "host_enders.html": b"<a href=http://beta>x</a> http://gamma<br> see http://delta and",
        "quotes_and_line_breaks.html": b'<a href="http://epsilon">\r\nhttp://h:8080?q=1\r\nnext<',
        "links_close_together.html": b"http://a http://b/ http://abcdefghttp://x/",
        "odd_first_bytes.html": b"http:///x and http://<y and http:// z",
        "link_at_the_end.html": b"last: http://",
        "unresolvable.html": b"http://quux/ http://quux/ http://ok/ ftp://ok/",
        "binary.html": b"http://caf\xe9/ \0\0http://n\0ul/\xff\xfeftp://\x80\x81/",
        "no_links.html": b"<html>mailto:x@y</html>",
        "prefix_across_consumed_part.html": b"http://abchttp://d/ https://e ftp://ftp://f/",
    }


def text_buffer_seeds():
    B = 0x80  # the call goes to buffer B

    def text(t):
        return bytes([len(t)]) + t

    def find(needle, to=0):
        return bytes([to | 0, len(needle)]) + needle

    def sel_start(n, to=0):
        return bytes([to | 1]) + struct.pack("!h", n)

    def sel_length(n, to=0):
        return bytes([to | 2]) + struct.pack("!h", n)

    def sel_text(r, to=0):
        return bytes([to | 3, len(r)]) + r

    def share(to=B):
        return bytes([to | 4])

    def set_text(t, to=0):
        return bytes([to | 5]) + text(t)

    page = b"see http://alpha/ and HTTP://beta/ then ftp://gamma/"
    # What the walk does for each link: find, select the host, consume.
    walk_step = find(b"http://") + sel_start(11) + sel_length(40) + sel_length(5) + \
        sel_start(0) + sel_length(18) + sel_text(b" ")
    return {
        "walk": text(page) + walk_step + walk_step + find(b"http://"),
        "shared_page": text(page) + share() + sel_start(0) + sel_length(10) + sel_text(b" ") +
                       find(b"FTP://", B) + sel_text(b"x", B) + share(0),
        "long_replacement": text(page) + sel_start(0) + sel_length(4) + sel_text(b"y" * 80) +
                            find(b"alpha"),
        "selection_across_front": text(page) + sel_start(0) + sel_length(8) + sel_text(b"ab") +
                                  sel_start(1) + sel_length(6) + sel_text(b"") + find(b"b"),
        "out_of_range": text(b"short") + sel_start(-5) + sel_length(300) + sel_start(32767) +
                        sel_text(b"end") + find(b"") + find(b"longer than the text"),
        "case_and_bytes": text(b"\0Http:\xff//\xe9 hTTp://") + find(b"http://") + find(b"\xc9") +
                          set_text(b"") + find(b":"),
        "empty": b"",
    }


def write(target, seeds):
    folder = HERE / "corpus" / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


def main():
    write("fuzz_raw_packet", raw_packet_seeds())
    write("fuzz_error_queue", error_queue_seeds())
    write("fuzz_icmp6_message", icmp6_seeds())
    write("fuzz_link_walk", link_walk_seeds())
    write("fuzz_text_buffer", text_buffer_seeds())


if __name__ == "__main__":
    main()
