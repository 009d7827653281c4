-- Makes wrk end with one line of figures that brevant-load-probe reads. The token, when given,
-- comes from the environment, so that it never shows in a command line.
local token = os.getenv("BREVANT_TOKEN")
if token ~= nil and token ~= "" then
    wrk.headers["Authorization"] = "Bearer " .. token
end

done = function(summary, latency, requests)
    local e = summary.errors
    io.write(string.format(
        "brevant-wrk requests=%d duration_us=%d connect=%d read=%d write=%d status=%d timeout=%d p50_us=%d p99_us=%d max_us=%d\n",
        summary.requests, summary.duration, e.connect, e.read, e.write, e.status, e.timeout,
        latency:percentile(50), latency:percentile(99), latency.max))
end
