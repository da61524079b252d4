#pragma once

// What the program's inherited names hold. The windows, fields and
// procedures keep the names of the program Fathomer reproduces, so that its
// behaviour can be followed name by name; this is where a newcomer looks
// them up. Nothing here is code.
//
// Windows (forms/)
//   Form1      the main window (forms/form1.h): owns the fields below and the
//              probe state, routes clicks and keys to the operations.
//   Form2      the help window: a topic button per field (its own Command1..11,
//              unrelated to Form1's) fills Label1 with the topic's text.
//   frmAbout   the about box: lblTitle, lblVersion, lblDescription,
//              lblDisclaimer, cmdOK and cmdSysInfo (System Info...).
//
// Form1's fields (the engine tells them through ProbeSink, probe/probe_sink.h,
// and keeps what it needs of them in Probe)
//   Text1      Host Name: the host to ping or trace; Ping all links shows each
//              page host in it while that host is measured.
//   Label3     IPAddress: the address Text1 resolved to, dotted.
//   Text3      the results log: one line per echo, or per hop of a trace.
//   Text7      Average: the running average of the run, in milliseconds
//              (a lost echo counts 3000).
//   List1      History, left column: the host of each finished run.
//   List2      History, right column: its average, row for row beside List1.
//   Text8      Linking URL: the page Ping all links fetches.
//   Text2      hidden: the TTL setting (2..255; Trace sets its own per hop).
//   Text4      hidden: echoes per run (pinga sets 5, Trace 1).
//   Text5      hidden: payload characters per echo (32..128).
//   Label1/2/4/5/6/8/9/10  the captions beside the fields.
//   Command1   Ping            Command2  Clear All    Command3  Trace
//   Command4   Quit            Command5  Ping all links
//   Command6   Stop URL ping   Command7  Help         Command9  About
//   RichTextBox1/2/3  hidden text buffers Ping all links walks for
//              "http://", "ftp://" and "https://" links (TextBuffer).
//
// Procedures
//   pinga        one ping run of the host in Text1: five echoes, each logged
//                in Text3 and averaged in Text7, and a history row after the
//                fifth (operations/ping.h).
//   GetRCode     reports one answer: its line in Text3 and its sample
//                (probe/echo_sender.cpp).
//   vbWSAStartup, vbWSACleanup   open and close the socket session.
//   vbGetHostName                this machine's name into Text1 when it is empty.
//   vbGetHostByName              resolves Text1 into Label3 and DestAddress.
//   vbIcmpCreateFile, vbIcmpSendEcho, vbIcmpCloseHandle
//                the echo handle and the run of echoes sent through it.
//   Each vb* procedure wraps the platform call of the same name without
//   the prefix, with the program's messages around it (probe/probe.h).
//   CenterForm, Form_Load, CommandN_Click, Text1_KeyPress
//                the window's handlers, named for the control and event.
//
// Probe state (class Probe, probe/probe.h)
//   SampleTimes/SampleIndex/SampleCount/AverageTime  the run's samples and
//                their running average; EchoReply, EchoOptions, AddressBytes,
//                DestAddress  the echo records of the ICMP helper library
//                (probe/records.h); TraceMode/TraceTtl  the trace under way.
//
// Message-box titles: "Sondrix" (socket session and resolver), "Tarnel"
// (echo handle); kTitleSondrix and kTitleTarnel in probe/probe.h.
