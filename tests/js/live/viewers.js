// Viewers of the station's live endpoint for the tests, built on the
// protocol's own client (@foxglove/ws-protocol) over the `ws` package.
//
//   node viewers.js URL COUNT [STALLED]
//
// Connects COUNT viewers, each subscribing to every advertised channel. The
// first STALLED of them stop reading (their socket paused) once they have
// had one field value. Prints "ready" once every viewer has had a field
// value, then, once each reading viewer has had the value "end" of field
// 11, one JSON line per reading viewer: {"viewer": i, "heavy": n,
// "messages": [[topic, receive time in ns as a string, payload object], ...]}
// with every message it got from "ready" on, in order, but for the field
// values longer than 40 characters, which are only counted (heavy), so that
// a flood of CCD lines makes no huge output. Exits 1 after 120 s.
"use strict";
const { FoxgloveClient } = require("@foxglove/ws-protocol");
const WebSocket = require("ws");

const [url, countText, stalledText] = process.argv.slice(2);
const count = Number(countText);
const stalled = Number(stalledText || 0);
const decoder = new TextDecoder();

setTimeout(() => {
  console.error("viewers: timed out");
  process.exit(1);
}, 120000).unref();

const viewers = [];
let readyTold = false;
let finished = false;

function maybeReady() {
  if (!readyTold && viewers.length === count && viewers.every((v) => v.hadField)) {
    readyTold = true;
    for (const v of viewers) {
      v.messages = [];
      v.heavy = 0;
    }
    console.log("ready");
  }
}

function maybeDone() {
  const reading = viewers.filter((v) => !v.stalled);
  if (readyTold && !finished && reading.every((v) => v.done)) {
    finished = true;
    const lines = reading.map((v) =>
      JSON.stringify({ viewer: v.index, heavy: v.heavy, messages: v.messages }),
    );
    // Written to a pipe, stdout is asynchronous: exit once it is all out.
    process.stdout.write(lines.join("\n") + "\n", () => process.exit(0));
  }
}

for (let i = 0; i < count; ++i) {
  const ws = new WebSocket(url, [FoxgloveClient.SUPPORTED_SUBPROTOCOL]);
  const client = new FoxgloveClient({ ws });
  const v = { index: i, stalled: i < stalled, hadField: false, done: false, heavy: 0, messages: [] };
  const topics = new Map();
  viewers.push(v);
  client.on("serverInfo", (info) => {
    v.capabilities = info.capabilities;
  });
  client.on("advertise", (channels) => {
    for (const c of channels) topics.set(client.subscribe(c.id), c.topic);
  });
  client.on("error", (e) => {
    console.error(`viewer ${i}: ${e.message || e}`);
  });
  client.on("message", ({ subscriptionId, timestamp, data }) => {
    const topic = topics.get(subscriptionId);
    const payload = JSON.parse(decoder.decode(data));
    if (topic === "/field") {
      if (!v.hadField) {
        v.hadField = true;
        if (v.stalled) ws._socket.pause();
        maybeReady();
      }
      if (payload.key === "11" && payload.text === "end") v.done = true;
    }
    if (!readyTold) return;
    if (topic === "/field" && payload.text.length > 40) ++v.heavy;
    else v.messages.push([topic, timestamp.toString(), payload]);
    if (v.done) maybeDone();
  });
}
