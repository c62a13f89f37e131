#!/usr/bin/env node
// Reads an MCAP file with the MCAP project's own reader (@mcap/core) twice:
// front to back (McapStreamReader, which checks every chunk's CRC) and by
// its summary (McapIndexedReader: footer, summary CRC, chunk and message
// indexes). Fails unless both readings agree with each other and with the
// file's statistics, and every message parses as JSON that its channel's
// JSON Schema admits. Then prints JSON lines on stdout: first one line
// describing the file, then one per message in file order:
//   {"topic", "schema", "logTime", "publishTime", "sequence", "data"}
// (times as decimal strings of nanoseconds; data the parsed message).
//   node mcap-dump.js FILE.mcap
"use strict";

const fs = require("fs");
const { McapStreamReader, McapIndexedReader } = require("@mcap/core");
const fzstd = require("fzstd");

const decompressHandlers = {
    zstd: (data, size) => fzstd.decompress(data, new Uint8Array(Number(size))),
};
const utf8 = new TextDecoder("utf-8", { fatal: true });

function fail(message) {
    process.stderr.write(`mcap-dump: ${message}\n`);
    process.exit(1);
}

// The part of JSON Schema the exported schemas use: type (one or a list),
// properties, required, items, maxItems, additionalProperties, enum,
// minimum and maximum.
function typeOf(v) {
    if (v === null) return "null";
    if (Array.isArray(v)) return "array";
    if (typeof v === "number") return Number.isInteger(v) ? "integer" : "number";
    return typeof v;
}
function admits(schema, v, where) {
    if (schema.type !== undefined) {
        const types = Array.isArray(schema.type) ? schema.type : [schema.type];
        const t = typeOf(v);
        if (!types.includes(t) && !(t === "integer" && types.includes("number")))
            return `${where}: ${t} where the schema wants ${types.join(" or ")}`;
    }
    if (schema.enum !== undefined && !schema.enum.includes(v))
        return `${where}: ${JSON.stringify(v)} is none of ${JSON.stringify(schema.enum)}`;
    if (schema.minimum !== undefined && v < schema.minimum) return `${where}: below the minimum`;
    if (schema.maximum !== undefined && v > schema.maximum) return `${where}: above the maximum`;
    if (typeOf(v) === "object") {
        for (const r of schema.required ?? [])
            if (!(r in v)) return `${where}: no ${r}`;
        for (const [k, item] of Object.entries(v)) {
            const sub = schema.properties?.[k] ?? schema.additionalProperties;
            if (sub === false) return `${where}: ${k} is not in the schema`;
            if (sub && typeof sub === "object") {
                const why = admits(sub, item, `${where}.${k}`);
                if (why) return why;
            }
        }
    }
    if (typeOf(v) === "array") {
        if (schema.maxItems !== undefined && v.length > schema.maxItems)
            return `${where}: more than ${schema.maxItems} items`;
        if (schema.items)
            for (let i = 0; i < v.length; ++i) {
                const why = admits(schema.items, v[i], `${where}[${i}]`);
                if (why) return why;
            }
    }
    return null;
}

async function main() {
    const path = process.argv[2];
    if (!path) fail("usage: mcap-dump.js FILE.mcap");
    const bytes = fs.readFileSync(path);

    // Front to back.
    const stream = new McapStreamReader({ decompressHandlers, validateCrcs: true });
    stream.append(bytes);
    const schemas = new Map();
    const channels = new Map();
    const messages = [];
    const metadata = [];
    let statistics;
    let header;
    let chunks = 0;
    for (let r; (r = stream.nextRecord()); ) {
        switch (r.type) {
            case "Header":
                header = r;
                break;
            case "Schema":
                schemas.set(r.id, r);
                break;
            case "Channel":
                channels.set(r.id, r);
                break;
            case "Message":
                messages.push(r);
                break;
            case "Metadata":
                metadata.push({ name: r.name, metadata: Object.fromEntries(r.metadata) });
                break;
            case "Statistics":
                statistics = r;
                break;
            case "ChunkIndex":
                ++chunks;
                break;
        }
    }
    if (!stream.done()) fail("the stream reader did not reach the footer");
    if (!statistics) fail("no statistics record");

    // By the summary.
    const indexed = await McapIndexedReader.Initialize({
        readable: {
            size: async () => BigInt(bytes.length),
            read: async (offset, size) => bytes.subarray(Number(offset), Number(offset + size)),
        },
        decompressHandlers,
    });
    const key = (m) => `${m.channelId}/${m.sequence}/${m.logTime}`;
    const seen = new Map();
    for (const m of messages) seen.set(key(m), (seen.get(key(m)) ?? 0) + 1);
    let indexedCount = 0;
    for await (const m of indexed.readMessages()) {
        ++indexedCount;
        const n = seen.get(key(m));
        if (!n) fail(`the index holds a message the stream has not: ${key(m)}`);
        seen.set(key(m), n - 1);
    }
    if (indexedCount !== messages.length)
        fail(`${indexedCount} messages by the index, ${messages.length} front to back`);
    if (indexed.chunkIndexes.length !== chunks || statistics.chunkCount !== chunks)
        fail("chunk counts differ between the summary and the statistics");
    if (statistics.messageCount !== BigInt(messages.length))
        fail(`statistics count ${statistics.messageCount} messages, the file holds ${messages.length}`);
    const perChannel = new Map();
    for (const m of messages) perChannel.set(m.channelId, (perChannel.get(m.channelId) ?? 0n) + 1n);
    for (const [id, n] of statistics.channelMessageCounts)
        if ((perChannel.get(id) ?? 0n) !== n)
            fail(`statistics count ${n} messages on channel ${id}, the file holds ${perChannel.get(id) ?? 0n}`);
    const indexedMetadata = [];
    for await (const m of indexed.readMetadata()) indexedMetadata.push(m.name);

    // Every message decodes, and its schema admits it.
    const parsedSchemas = new Map();
    for (const [id, s] of schemas) {
        if (s.encoding !== "jsonschema") fail(`schema ${s.name} is ${s.encoding}, not jsonschema`);
        parsedSchemas.set(id, JSON.parse(utf8.decode(s.data)));
    }
    const out = [];
    out.push(
        JSON.stringify({
            profile: header.profile,
            library: header.library,
            messages: messages.length,
            chunks,
            channels: [...channels.values()].map((c) => ({
                topic: c.topic,
                schema: schemas.get(c.schemaId)?.name ?? "",
                messageEncoding: c.messageEncoding,
                metadata: Object.fromEntries(c.metadata),
                count: Number(statistics.channelMessageCounts.get(c.id) ?? 0n),
            })),
            metadata,
            indexedMetadata,
            startTime: statistics.messageStartTime.toString(),
            endTime: statistics.messageEndTime.toString(),
        }),
    );
    for (const m of messages) {
        const c = channels.get(m.channelId);
        if (!c) fail(`message on channel ${m.channelId}, which has no channel record`);
        if (c.messageEncoding !== "json") fail(`${c.topic} is ${c.messageEncoding}, not json`);
        let data;
        try {
            data = JSON.parse(utf8.decode(m.data));
        } catch (e) {
            fail(`${c.topic} message ${m.sequence}: ${e.message}`);
        }
        const why = admits(parsedSchemas.get(c.schemaId), data, c.topic);
        if (why) fail(`message ${m.sequence}: ${why}`);
        out.push(
            JSON.stringify({
                topic: c.topic,
                schema: schemas.get(c.schemaId).name,
                logTime: m.logTime.toString(),
                publishTime: m.publishTime.toString(),
                sequence: m.sequence,
                data,
            }),
        );
    }
    process.stdout.write(out.join("\n") + "\n");
}

main().catch((e) => fail(e.stack ?? String(e)));
